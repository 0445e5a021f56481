#include "Ssl/sslcertificatecache.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"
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
    refreshFromStore();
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

void SslCertificateCache::refreshFromStore()
{
    GlobalConfig& config = GlobalConfig::instance();
    const QString path = config.sslTrustedSertificate();
    const bool reloadAsked = config.hasSslUpdateCache();
    if (!reloadAsked && m_storeRead && path == m_readStorePath)
        return;

    QSet<QByteArray> digests;
    const SslCacheStore::StoreRead result = SslCacheStore::readDigests(path, digests);
    // A store not written yet trusts nothing; a reload that finds no store keeps the flag for the next lookup.
    if (result == SslCacheStore::StoreRead::Unreadable
        || (reloadAsked && result == SslCacheStore::StoreRead::Missing)) {
        NrqDebug("NRQ").warning() << "Could not open:" << path;
        return;
    }
    config.sslCertificatesCache().unite(digests);
    config.setHasSslUpdateCache(false);
    m_storeRead = true;
    m_readStorePath = path;
    if (result == SslCacheStore::StoreRead::Read)
        NrqDebug("NRQ").infoH() << "Update trusted store cache";
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
