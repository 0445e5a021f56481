#pragma once

#include "Foundation/Utility/monotonicclock.h"

#include <QHash>
#include <QMutex>
#include <QSharedPointer>
#include <QString>


namespace NRQ {
namespace Cloud {
namespace Api {

class FolderWalk;

/// One interrupted local-folder listing: the open directory walk and what it was opened for.
struct ListingIteratorState
{
    QSharedPointer<FolderWalk> iterator;
    QString rootPath;
    QString prefix;
    QString delimiter;
    // Entries drawn from the walk that passed the name filter, returned or not.
    int consumed = 0;
    // Prefix (below the root) that an entry's name must start with; empty means no filter.
    QString nameFilter;
    // What goes in front of a walked entry's path to name it below the root ("docs/").
    QString namePrefix;
};

/// Process-wide store of interrupted listings between two pages, keyed by root, prefix,
/// delimiter and marker. Bounded by count and age, so abandoned listings give their
/// directory handles back; a lost entry only costs the next page a rebuilt walk.
class ListingIteratorCache
{
public:
    static constexpr int DefaultMaxEntries = 64;
    static constexpr qint64 DefaultMaxAgeMs = 10 * 60 * 1000;

    explicit ListingIteratorCache(int maxEntries = DefaultMaxEntries,
                                  qint64 maxAgeMs = DefaultMaxAgeMs);
    ~ListingIteratorCache();

    ListingIteratorCache(const ListingIteratorCache&) = delete;
    ListingIteratorCache& operator=(const ListingIteratorCache&) = delete;

    /// Removes and returns the entry under key; null when there is none or it expired.
    QSharedPointer<ListingIteratorState> take(const QString& key);
    /// Stores state under key, replacing an entry with that key and dropping the oldest
    /// entries beyond the count limit.
    void put(const QString& key, const QSharedPointer<ListingIteratorState>& state);
    int size() const;
    void clear();
    /// The clock the ages are measured on; empty restores the steady clock.
    void setClock(Utility::MonotonicClock::Now clock);

private:
    struct Entry
    {
        QSharedPointer<ListingIteratorState> state;
        qint64 storedAt = 0;
    };

    void dropExpiredLocked(QList<QSharedPointer<ListingIteratorState>>& dropped);
    qint64 nowMsLocked() const;

    const int m_maxEntries;
    const qint64 m_maxAgeMs;
    QHash<QString, Entry> m_entries;
    mutable QMutex m_mutex;
    Utility::MonotonicClock::Now m_clock;
};

/// The one cache all local-folder connections of the process share.
ListingIteratorCache& listingIteratorCache();

} // namespace Api
} // namespace Cloud
} // namespace NRQ
