#include "Ssl/sslcertificatecache.h"

#include "Config/globalconfig.h"
#include "Ssl/sslcachestore.h"
#include "Ssl/sslcertificateformac.h"

namespace NRQ {
namespace Core {
namespace Ssl {

SslCertificateCache& SslCertificateCache::instance()
{
    static SslCertificateCache cache;
    return cache;
}

bool SslCertificateCache::isCache(const QByteArray& pem)
{
    const QByteArray digest = SslCacheStore::makeHash(pem);
    if (digest.isEmpty())
        return false;

    // A lookup may add a digest, so it writes.
    QWriteLocker locker(&m_lock);
    QSet<QByteArray>& cache = GlobalConfig::instance().sslCertificatesCache();
    if (cache.contains(digest))
        return true;
    SslCertificateForMac system;
    if (system.checkSecTrust(pem)) {
        cache.insert(digest);
        return true;
    }
    return false;
}

void SslCertificateCache::insert(const QByteArray& pem)
{
    const QByteArray digest = SslCacheStore::makeHash(pem);
    if (digest.isEmpty())
        return;
    QWriteLocker locker(&m_lock);
    GlobalConfig::instance().sslCertificatesCache().insert(digest);
}

void SslCertificateCache::update(const QSet<QByteArray>& pems)
{
    QSet<QByteArray> digests;
    for (const QByteArray& pem : pems) {
        const QByteArray digest = SslCacheStore::makeHash(pem);
        if (!digest.isEmpty())
            digests.insert(digest);
    }
    QWriteLocker locker(&m_lock);
    GlobalConfig::instance().sslCertificatesCache() = digests;
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
