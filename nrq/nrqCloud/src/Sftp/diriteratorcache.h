#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

class FTPDirIterator;

/// The SFTP listings that stopped at a page boundary, shared by every SFTP connection of
/// the process and keyed by the iterator's key. A call takes its iterator out while it
/// works on it. The registry is bounded: when it is full, the listing parked longest
/// ago is dropped (its next page then continues from its marker by walking anew).
class DirIteratorCache
{
public:
    static constexpr int DefaultCapacity = 256;

    static DirIteratorCache& instance();

    /// Removes and returns the iterator parked under the key; null when there is none.
    QSharedPointer<FTPDirIterator> take(const QString& key);
    /// Parks the iterator under its key, replacing one of the same key.
    void park(const QSharedPointer<FTPDirIterator>& iterator);

    int size() const;
    int capacity() const;
    void setCapacity(int capacity);
    void clear();

private:
    DirIteratorCache() = default;
    void trim();

    mutable QMutex m_mutex;
    QHash<QString, QSharedPointer<FTPDirIterator>> m_iterators;
    QList<QString> m_order;
    int m_capacity = DefaultCapacity;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
