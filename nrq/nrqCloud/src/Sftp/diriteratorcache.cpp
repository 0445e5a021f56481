/*
 * Parks iterators in a hash for lookup, with a second list of their keys ordered from oldest to
 * newest. Both hold the same keys and change together under the mutex, and take() removes from
 * both, so two callers never receive the same parked iterator.
 */
#include "Sftp/diriteratorcache.h"

#include "Sftp/ftpdiriterator.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

DirIteratorCache& DirIteratorCache::instance()
{
    static DirIteratorCache cache;
    return cache;
}

QSharedPointer<FTPDirIterator> DirIteratorCache::take(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    m_order.removeOne(key);
    return m_iterators.take(key);
}

void DirIteratorCache::park(const QSharedPointer<FTPDirIterator>& iterator)
{
    if (!iterator)
        return;
    QMutexLocker locker(&m_mutex);
    const QString& key = iterator->key();
    // Dropping the old position makes a replaced key the newest and keeps it from being listed
    // twice.
    if (m_iterators.contains(key))
        m_order.removeOne(key);
    m_iterators.insert(key, iterator);
    m_order.append(key);
    trim();
}

void DirIteratorCache::trim()
{
    // Callers already hold the mutex, which is not recursive.
    while (m_order.size() > m_capacity)
        m_iterators.remove(m_order.takeFirst());
}

int DirIteratorCache::size() const
{
    QMutexLocker locker(&m_mutex);
    return m_iterators.size();
}

int DirIteratorCache::capacity() const
{
    QMutexLocker locker(&m_mutex);
    return m_capacity;
}

void DirIteratorCache::setCapacity(int capacity)
{
    QMutexLocker locker(&m_mutex);
    m_capacity = qMax(0, capacity);
    trim();
}

void DirIteratorCache::clear()
{
    QMutexLocker locker(&m_mutex);
    m_iterators.clear();
    m_order.clear();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
