#pragma once

#include <QByteArray>
#include <QReadWriteLock>
#include <QSet>
#include <QString>

namespace NRQ {
namespace Core {
namespace Ssl {

/// Answers whether a server certificate is trusted: by the digest cache of
/// certificates the user accepted, or else by the operating system's trust settings.
/// Its lock guards the digest cache and the reload flag for every class that uses them.
/// The trusted store file feeds the cache: it is read at the first lookup in a process
/// (and for a new store path), and again whenever the reload flag is raised.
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

    /// Adds what the trusted store holds when it was not read yet or a reload is asked for.
    /// Called with m_lock held for writing.
    void refreshFromStore();

    QReadWriteLock m_lock;
    bool m_storeRead = false;
    QString m_readStorePath;
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
