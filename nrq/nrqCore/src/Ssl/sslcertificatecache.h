#pragma once

#include <QByteArray>
#include <QReadWriteLock>
#include <QSet>

namespace NRQ {
namespace Core {
namespace Ssl {

/// Answers whether a server certificate is trusted: by the digest cache of
/// certificates the user accepted, or else by the operating system's trust settings.
/// Its lock guards the digest cache and the reload flag for every class that uses them.
class SslCertificateCache
{
public:
    static SslCertificateCache& instance();

    bool isCache(const QByteArray& pem);
    void insert(const QByteArray& pem);
    /// Replaces the whole cache with the digests of the given PEM blocks.
    void update(const QSet<QByteArray>& pems);

    SslCertificateCache(const SslCertificateCache&) = delete;
    SslCertificateCache& operator=(const SslCertificateCache&) = delete;

private:
    friend class SslCacheStore;

    SslCertificateCache() = default;

    QReadWriteLock m_lock;
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
