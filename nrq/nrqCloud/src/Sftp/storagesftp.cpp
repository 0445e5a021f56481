/*
 * Presents an SFTP folder through the general storage interface. The settings are kept in the
 * private part, which this object owns, and the setters and getters pass straight through to it. A
 * configuration goes first to the private part and then to the network base class, which calls
 * back into the setters here. Object paths are resolved against the storage folder before use, and
 * one that leaves it is refused. Operations this storage does not offer mostly throw
 * UnsupportedOperation, while the header calls and part checks give empty answers.
 */
#include "Sftp/storagesftp.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Info/sftp.h"
#include "Log/nrqdebug.h"
#include "Sftp/sftprootpath.h"
#include "Sftp/storagesftpprivate.h"

#include <QBuffer>
#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Api {

StorageSftp::StorageSftp(Type type)
    : StorageSftp(type, CloudPrivateFactory::instance().createStorageSftp())
{
}

StorageSftp::StorageSftp(Type type, StorageSftpPrivate* part)
    : StorageNetwork(type)
    , m_private(part)
{
    // Refused here so that the other methods can use the pointer without a null check.
    if (!m_private)
        throw Exception::InternalError(QStringLiteral("SFTP connection without its private part"));
}

StorageSftp::~StorageSftp()
{
    delete m_private;
}

StorageSftpPrivate* StorageSftp::part() const
{
    return m_private;
}

// Succeeds only when both the private part and the network base accept the map. The steps are not
// undone: if the base refuses for want of an address, what the private part took over stays set.
bool StorageSftp::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    if (!m_private->setConfig(config))
        return false;
    return StorageNetwork::setConfig(config);
}

// Failure shows as an exception from the private part's check; the result is otherwise true. The
// container argument is ignored and the stored root folder is passed in its place.
bool StorageSftp::checkConfig(const QString&, QVariantMap& config)
{
    setConfig(config);
    m_private->checkConfig(m_private->path());
    return true;
}

QUrl StorageSftp::rootUrl() const
{
    // The root goes through SftpRootPath just as in serverPath, so URLs and object paths start
    // from the same folder. The port is not part of this URL.
    return m_private->generateUrl(QStringLiteral("sftp"), address(), SftpRootPath(m_private->path()).path());
}

QString StorageSftp::serverPath(const QString& objectPath) const
{
    const QString path = SftpRootPath(m_private->path()).serverPath(objectPath);
    // Null, not empty, is the sign that the path leaves the folder, so isEmpty would be the wrong
    // test here.
    if (path.isNull()) {
        NrqDebug("NRC").warning() << "Error on check path:"
                                  << "the path leaves the storage folder."
                                  << "Path:" << objectPath;
        throw Exception::InvalidRequest(
            QByteArray(), QCoreApplication::translate("QObject", "The path leaves the storage folder: %1").arg(objectPath));
    }
    return path;
}

QJsonArray StorageSftp::delete_(const QString&, const QJsonArray&)
{
    throw Exception::UnsupportedOperation();
}

QByteArray StorageSftp::beginMultipartUpload(const QString&, const QString&, const QVariantMap&)
{
    throw Exception::UnsupportedOperation();
}

QJsonObject StorageSftp::endMultipartUpload(const QString&, const QString&, const QByteArray&,
                                            const QList<QPair<quint64, QByteArray>>&)
{
    throw Exception::UnsupportedOperation();
}

// Wraps the bytes in a read-only buffer and forwards to the device overload, which is virtual: a
// subclass that overrides that one also changes what this one does. Here the call ends in
// UnsupportedOperation.
QByteArray StorageSftp::uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                        quint64 partNumber, const QByteArray& data, const QUuid& id)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return uploadMultipart(container, path, uploadId, partNumber, buffer, data.size(), id);
}

QByteArray StorageSftp::uploadMultipart(const QString&, const QString&, const QByteArray&, quint64,
                                        QSharedPointer<QIODevice>, qint64, const QUuid&)
{
    throw Exception::UnsupportedOperation();
}

void StorageSftp::abortMultipartUpload(const QString&, const QString&, const QByteArray&)
{
    throw Exception::UnsupportedOperation();
}

QJsonArray StorageSftp::listPartsMultipart(const QString&, const QString&, const QByteArray&, quint64&)
{
    throw Exception::UnsupportedOperation();
}

// Unlike the other multipart calls, both part checks answer with false and an empty array instead
// of throwing.
QPair<bool, QByteArray> StorageSftp::checkUploadPart(quint64, const QJsonArray&, const QByteArray&)
{
    return qMakePair(false, QByteArray());
}

QPair<bool, QByteArray> StorageSftp::checkUploadPart(quint64, const QJsonArray&, QSharedPointer<QIODevice>, qint64)
{
    return qMakePair(false, QByteArray());
}

// No headers are kept for a file, so the map is empty for every path, existing or not.
QMap<QByteArray, QByteArray> StorageSftp::header(const QString&, const QString&)
{
    return QMap<QByteArray, QByteArray>();
}

// Accepts the headers and drops them without an exception; a later header() call still returns an
// empty map.
void StorageSftp::setHeader(const QString&, const QString&, const QMap<QByteArray, QByteArray>&)
{
}

QString StorageSftp::signUrl(const QString&, const QString&, bool, const QDateTime&)
{
    // An empty link would read as a link made.
    throw Exception::UnsupportedOperation();
}

void StorageSftp::setAddress(const QString& address)
{
    m_private->setAddress(address);
}

QString StorageSftp::address() const
{
    return m_private->address();
}

void StorageSftp::setPort(unsigned short port)
{
    m_private->setPort(port);
}

unsigned short StorageSftp::port() const
{
    return m_private->port();
}

unsigned short StorageSftp::defaultPort() const
{
    // The cast gives null when the provider record is of another type; the fallback is then 22,
    // the standard SSH port. The keep-alive and proxy defaults below work the same way and fall
    // back to true.
    const auto* record = dynamic_cast<const Info::Sftp*>(info().data());
    return record ? record->defaultPort() : 22;
}

void StorageSftp::setKeepAlive(bool keepAlive)
{
    m_private->setKeepAlive(keepAlive);
}

bool StorageSftp::keepAlive() const
{
    return m_private->keepAlive();
}

bool StorageSftp::defaultKeepAlive() const
{
    const auto* record = dynamic_cast<const Info::Sftp*>(info().data());
    return record ? record->defaultKeepAlive() : true;
}

void StorageSftp::setUseProxy(bool useProxy)
{
    m_private->setUseProxy(useProxy);
}

bool StorageSftp::useProxy()
{
    return m_private->useProxy();
}

bool StorageSftp::defaultUseProxy() const
{
    const auto* record = dynamic_cast<const Info::Sftp*>(info().data());
    return record ? record->defaultUseProxy() : true;
}

void StorageSftp::setPath(const QString& path)
{
    m_private->setPath(path);
}

QString StorageSftp::path() const
{
    return m_private->path();
}

void StorageSftp::setUser(const QString& user)
{
    // " bob " is stored as "bob", so user() can differ from what was passed in.
    m_private->setUserName(user.trimmed());
}

QString StorageSftp::user() const
{
    return m_private->userName();
}

void StorageSftp::setPassword(const QString& password)
{
    // Stored as given, since a blank at either end can belong to a password.
    m_private->setUserPass(password);
}

QString StorageSftp::password() const
{
    return m_private->userPass();
}

void StorageSftp::setPrivateKey(const QByteArray& key)
{
    m_private->setPrivateKey(key);
}

QByteArray StorageSftp::privateKey() const
{
    return m_private->privateKey();
}

SftpHostKey StorageSftp::serverHostKey()
{
    return m_private->serverHostKey();
}

// Files the key under the address and port set at this moment. They must still be those the key
// was fetched from with serverHostKey(), or it is stored for a different server.
bool StorageSftp::trustHostKey(const SftpHostKey& key)
{
    return m_private->knownHosts().trust(address(), port(), key);
}

QString StorageSftp::knownHostsFile() const
{
    return m_private->knownHosts().file();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
