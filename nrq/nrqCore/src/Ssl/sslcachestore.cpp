#include "Ssl/sslcachestore.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"
#include "Ssl/certificateder.h"
#include "Ssl/sslcertificatecache.h"
#include "Ssl/sslstorage.h"

#include <QMutex>
#include <QReadLocker>
#include <QWriteLocker>

namespace NRQ {
namespace Core {
namespace Ssl {

SslCacheStore::SslCacheStore()
    : m_file(GlobalConfig::instance().sslTrustedSertificate())
{
}

QReadWriteLock& SslCacheStore::digestLock()
{
    return SslCertificateCache::instance().m_lock;
}

QMutex& SslCacheStore::mutex()
{
    static QMutex mutex;
    return mutex;
}

QByteArray SslCacheStore::makeHash(const QByteArray& pem)
{
    return CertificateDer::digest(CertificateDer::fromPem(pem));
}

bool SslCacheStore::isCache(const QByteArray& pem)
{
    NrqDebug("NRQ").infoH() << "Check certificate in trusted store";
    const QByteArray digest = makeHash(pem);

    QMutexLocker locker(&mutex());
    // Held across reload and lookup, so a change raised meanwhile waits for the next lookup.
    QWriteLocker write(&digestLock());
    SslCertificateCache::instance().refreshFromStore();
    return !digest.isEmpty() && GlobalConfig::instance().sslCertificatesCache().contains(digest);
}

bool SslCacheStore::update()
{
    QSet<QByteArray> digests;
    if (readDigests(m_file.fileName(), digests) != StoreRead::Read) {
        NrqDebug("NRQ").warning() << "Could not open:" << m_file.fileName();
        return false;
    }
    {
        QWriteLocker write(&digestLock());
        GlobalConfig::instance().sslCertificatesCache().unite(digests);
    }
    NrqDebug("NRQ").infoH() << "Update trusted store cache";
    return true;
}

SslCacheStore::StoreRead SslCacheStore::readDigests(const QString& path, QSet<QByteArray>& digests)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return StoreRead::Missing;
    QReadLocker storeLock(&Utility::SslStorage::rwLock());
    if (!file.open(QIODevice::ReadOnly))
        return StoreRead::Unreadable;
    const QList<QByteArray> blocks = Utility::SslStorage::scanBlocks(file);
    for (const QByteArray& block : blocks) {
        const QByteArray digest = makeHash(block);
        if (!digest.isEmpty())
            digests.insert(digest);
    }
    return StoreRead::Read;
}

void SslCacheStore::change()
{
    QWriteLocker write(&digestLock());
    GlobalConfig::instance().setHasSslUpdateCache(true);
}

bool SslCacheStore::removeDigest(const QByteArray& pem)
{
    const QByteArray digest = makeHash(pem);
    if (digest.isEmpty())
        return false;
    QWriteLocker write(&digestLock());
    return GlobalConfig::instance().sslCertificatesCache().remove(digest);
}

bool SslCacheStore::remove(const QByteArray& pem)
{
    QMutexLocker locker(&mutex());
    return removeDigest(pem);
}

void SslCacheStore::removeCerts(const QVector<QByteArray>& pems)
{
    if (pems.isEmpty())
        return;
    QMutexLocker locker(&mutex());
    for (const QByteArray& pem : pems)
        removeDigest(pem);
    change();
}

void SslCacheStore::removeCerts(const QByteArray& pem)
{
    removeCerts(QVector<QByteArray>{pem});
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
