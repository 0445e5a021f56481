#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QVector>

class QMutex;
class QReadWriteLock;

namespace NRQ {
namespace Core {
namespace Ssl {

/// Keeps the digest cache in step with the trusted store file: rebuilds it from the
/// file when the reload flag is set, and marks it for reload after removals.
class SslCacheStore
{
public:
    SslCacheStore();

    static QMutex& mutex();

    /// Digest of the certificate in a PEM text; empty when the text holds none.
    static QByteArray makeHash(const QByteArray& pem);

    static bool isCache(const QByteArray& pem);
    /// Adds the digest of every certificate in the store file to the cache.
    bool update();
    static void change();
    static bool remove(const QByteArray& pem);
    static void removeCerts(const QVector<QByteArray>& pems);
    static void removeCerts(const QByteArray& pem);

    enum class StoreRead {
        Read,
        Missing,
        Unreadable
    };
    /// Adds the digest of every certificate in the store file at path to digests.
    static StoreRead readDigests(const QString& path, QSet<QByteArray>& digests);

private:
    // The digest cache and the reload flag share the certificate cache's lock.
    static QReadWriteLock& digestLock();
    static bool removeDigest(const QByteArray& pem);

    QFile m_file;
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
