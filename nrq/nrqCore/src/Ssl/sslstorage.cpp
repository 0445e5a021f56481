#include "Ssl/sslstorage.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QFileInfo>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QWriteLocker>

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

namespace {

const QByteArray BeginLine = QByteArrayLiteral("-----BEGIN CERTIFICATE-----\n");
const QByteArray EndLine = QByteArrayLiteral("-----END CERTIFICATE-----\n");

QString folderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

// Writes the whole content to a temporary file beside the target and renames it
// over the target, so a crash or a full disk leaves the old store in place.
bool replaceContent(const QString& path, const QList<QByteArray>& parts)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only in commit()'s flush is not reported by
    // Qt 5, and the store would be replaced with a cut-off copy.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    for (const QByteArray& part : parts) {
        if (file.write(part) != part.size()) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

} // namespace

SslStorage::SslStorage(const QString& path)
    : m_begin(QString::fromLatin1(BeginLine))
    , m_end(QString::fromLatin1(EndLine))
    , m_file(path)
{
    const QString folder = folderOf(path);
    if (!folder.isEmpty() && !QDir(folder).exists() && QDir().mkpath(folder))
        NrqDebug("NRQ").info() << "Catalog created:" << QDir(folder).absolutePath();
}

QReadWriteLock& SslStorage::rwLock()
{
    static QReadWriteLock lock;
    return lock;
}

QList<QByteArray> SslStorage::scanBlocks(QIODevice& device)
{
    QList<QByteArray> blocks;
    QByteArray buffer;
    bool inBlock = false;
    while (!device.atEnd()) {
        const QByteArray line = device.readLine();
        if (line.isEmpty())
            break;
        if (!inBlock) {
            if (line == BeginLine) {
                buffer = line;
                inBlock = true;
            }
            continue;
        }
        buffer += line;
        if (line == EndLine) {
            blocks.append(buffer);
            buffer.clear();
            inBlock = false;
        }
    }
    return blocks;
}

QSet<QByteArray> SslStorage::readUnlocked()
{
    QSet<QByteArray> pems;
    if (!m_file.open(QIODevice::ReadOnly))
        return pems;
    const QList<QByteArray> blocks = scanBlocks(m_file);
    m_file.close();
    for (const QByteArray& block : blocks)
        pems.insert(block);
    return pems;
}

bool SslStorage::writeUnlocked(const QSet<QByteArray>& pems)
{
    return replaceContent(m_file.fileName(), QList<QByteArray>(pems.cbegin(), pems.cend()));
}

QSet<QByteArray> SslStorage::read()
{
    QReadLocker locker(&rwLock());
    return readUnlocked();
}

bool SslStorage::write(const QSet<QByteArray>& pems)
{
    QWriteLocker locker(&rwLock());
    return writeUnlocked(pems);
}

bool SslStorage::append(const QByteArray& pem)
{
    QWriteLocker locker(&rwLock());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = m_file.write(pem) == pem.size() && m_file.flush();
    m_file.close();
    return written && m_file.error() == QFileDevice::NoError;
}

bool SslStorage::remove(const QSet<QByteArray>& pems)
{
    QWriteLocker locker(&rwLock());
    QSet<QByteArray> current = readUnlocked();
    if (current.isEmpty())
        return false;
    current.subtract(pems);
    return writeUnlocked(current);
}

QList<QByteArray> readStorage()
{
    QFile file(GlobalConfig::instance().sslTrustedSertificate());
    QReadLocker locker(&SslStorage::rwLock());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    return SslStorage::scanBlocks(file);
}

bool writePemToStorage(const QByteArray& data)
{
    const QString path = GlobalConfig::instance().sslTrustedSertificate();
    QWriteLocker locker(&SslStorage::rwLock());
    // The store is never created here; only an existing one is replaced.
    if (!QFileInfo::exists(path))
        return false;
    return replaceContent(path, {data});
}

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
