/*
 * Keeps interrupted walks between two pages, guarded by one mutex. put stores a walk under a key
 * and take removes it again, so a walk handed out is no longer in the cache. Both first drop the
 * entries past their age; nothing runs in the background, so old walks stay open until the next
 * such call. Dropped walks are collected in a local declared before the lock, and so destroyed
 * after it.
 */
#include "Local/listingiteratorcache.h"

#include "Local/folderwalk.h"

#include <QList>
#include <QMutexLocker>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Api {

ListingIteratorCache::ListingIteratorCache(int maxEntries, qint64 maxAgeMs)
    : m_maxEntries(std::max(1, maxEntries))
    , m_maxAgeMs(std::max<qint64>(0, maxAgeMs))
    , m_clock(&Utility::MonotonicClock::steadyNow)
{
}

ListingIteratorCache::~ListingIteratorCache() = default;

void ListingIteratorCache::dropExpiredLocked(QList<QSharedPointer<ListingIteratorState>>& dropped)
{
    const qint64 now = nowMsLocked();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // The age has to exceed the limit: with the default, an entry stored 600000 ms ago stays
        // and one of 600001 ms goes.
        if (now - it->storedAt > m_maxAgeMs) {
            dropped.append(it->state);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

QSharedPointer<ListingIteratorState> ListingIteratorCache::take(const QString& key)
{
    // Dropped walks close their folders after the lock is released.
    QList<QSharedPointer<ListingIteratorState>> dropped;
    QMutexLocker lock(&m_mutex);
    dropExpiredLocked(dropped);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return {};
    QSharedPointer<ListingIteratorState> state = it->state;
    m_entries.erase(it);
    return state;
}

void ListingIteratorCache::put(const QString& key, const QSharedPointer<ListingIteratorState>& state)
{
    QList<QSharedPointer<ListingIteratorState>> dropped;
    QMutexLocker lock(&m_mutex);
    dropExpiredLocked(dropped);
    auto existing = m_entries.find(key);
    if (existing != m_entries.end()) {
        dropped.append(existing->state);
        m_entries.erase(existing);
    }
    // Room is made before the insert: at a limit of 64, one of 64 entries goes and the new one
    // makes 64 again. Erasing the same key first spares an unrelated entry.
    while (m_entries.size() >= m_maxEntries) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->storedAt < oldest->storedAt)
                oldest = it;
        }
        dropped.append(oldest->state);
        m_entries.erase(oldest);
    }
    m_entries.insert(key, Entry{state, nowMsLocked()});
}

int ListingIteratorCache::size() const
{
    QMutexLocker lock(&m_mutex);
    // Expired entries count until a take or put drops them.
    return m_entries.size();
}

void ListingIteratorCache::clear()
{
    QHash<QString, Entry> dropped;
    QMutexLocker lock(&m_mutex);
    dropped.swap(m_entries);
}

void ListingIteratorCache::setClock(Utility::MonotonicClock::Now clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = clock ? std::move(clock) : Utility::MonotonicClock::Now(&Utility::MonotonicClock::steadyNow);
}

qint64 ListingIteratorCache::nowMsLocked() const
{
    return m_clock() / Utility::MonotonicClock::NanosecondsPerMillisecond;
}

ListingIteratorCache& listingIteratorCache()
{
    static ListingIteratorCache cache;
    return cache;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
