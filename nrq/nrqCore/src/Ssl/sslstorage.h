#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

class QIODevice;
class QReadWriteLock;

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

/// The trusted store: a text file of PEM certificate blocks. All instances share
/// one lock, whatever their paths; rewrites replace the file atomically.
class SslStorage
{
public:
    explicit SslStorage(const QString& path);

    QSet<QByteArray> read();
    bool write(const QSet<QByteArray>& pems);
    /// Appends one complete PEM block (ending in a line feed).
    bool append(const QByteArray& pem);
    /// Takes the given blocks out of the store; false for an empty or missing store.
    bool remove(const QSet<QByteArray>& pems);

    static QReadWriteLock& rwLock();

    /// The complete PEM certificate blocks of an open device, in order.
    static QList<QByteArray> scanBlocks(QIODevice& device);

private:
    QSet<QByteArray> readUnlocked();
    bool writeUnlocked(const QSet<QByteArray>& pems);

    QString m_begin;
    QString m_end;
    QFile m_file;
};

/// The PEM blocks of the trusted store, in file order, duplicates kept.
QList<QByteArray> readStorage();
/// Replaces the content of the existing trusted store with the given bytes.
bool writePemToStorage(const QByteArray& data);

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
