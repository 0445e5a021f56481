#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {
const QChar Separator = QLatin1Char('/');
} // namespace

CloudFileSystem::CloudFileSystem()
    : IConnection(TypeFileSystem)
{
}

CloudFileSystem::~CloudFileSystem() = default;

bool CloudFileSystem::setConfig(const QVariantMap& config)
{
    if (!config.contains(Config::FileSystem::Path))
        return false;
    QString path = config.value(Config::FileSystem::Path).toString();
    // An empty or relative folder would make the whole disk or the process's current
    // folder the storage.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) {
        NrqDebug("NRC").error() << "Storage folder path is empty or not absolute:" << path;
        return false;
    }
    path = QDir::cleanPath(path);
    if (!path.endsWith(Separator))
        path.append(Separator);
    m_rootUrl = QUrl::fromLocalFile(path);
    m_syncNewFiles = config.value(Config::FileSystem::SyncNewFiles).toBool();
    return IConnection::setConfig(config);
}

bool CloudFileSystem::checkConfig(const QString& container, QVariantMap& config)
{
    Q_UNUSED(container)
    const QString path = config.value(Config::FileSystem::Path).toString();
    const QUrl url = QUrl::fromLocalFile(path);
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && QDir(url.toLocalFile()).exists()) {
        setConfig(config);
        return true;
    }
    NrqDebug("NRC").error() << "Directory not exist:" << url;
    throw Exception::ContainerDoesNotExist(
        QByteArray(), QObject::tr("The storage container does not exist:") + QLatin1Char(' ') + url.toString());
}

const QUrl& CloudFileSystem::rootUrl() const
{
    return m_rootUrl;
}

RootFolder CloudFileSystem::root() const
{
    return RootFolder(m_rootUrl.toLocalFile());
}

DurableRename::When CloudFileSystem::placement() const
{
    return m_syncNewFiles ? DurableRename::When::Always : DurableRename::When::Replacing;
}

QJsonArray CloudFileSystem::delete_(const QString& container, const QJsonArray& objects)
{
    Q_UNUSED(container)
    Q_UNUSED(objects)
    throw Exception::UnsupportedOperation();
}

QMap<QByteArray, QByteArray> CloudFileSystem::header(const QString& container, const QString& path)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    return QMap<QByteArray, QByteArray>();
}

void CloudFileSystem::setHeader(const QString& container, const QString& path,
                                const QMap<QByteArray, QByteArray>& headers)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(headers)
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
