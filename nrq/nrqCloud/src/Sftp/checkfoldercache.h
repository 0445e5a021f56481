#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QUrl>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

/// What folder creation and deletion learned about the folders of SFTP servers, shared
/// by every connection of the process: per folder URL (scheme, user, host, port, path
/// ending with "/") the number of entries it holds (-1: it exists, not counted) and
/// whether a thread is creating it. Callers hold mutex() while they read or change it.
class CheckFolderCache
{
public:
    using Entry = QPair<int, bool>;
    using Pause = std::function<void(int milliseconds)>;

    static QSharedPointer<CheckFolderCache> instance();

    QMutex& mutex();

    bool contains(const QUrl& folder) const;
    Entry value(const QUrl& folder) const;
    void insert(const QUrl& folder, int count, bool busy);
    void erase(const QUrl& folder);
    /// Erases the folder and every folder below it: they are gone from the server.
    void eraseTree(const QUrl& folder);
    /// The folder's count becomes unknown (-1) when it is held.
    void forgetCount(const QUrl& folder);
    bool isEmpty() const;
    int size() const;
    void clear();

    /// Counts the real entries of a listing ("." and ".." left out) and records the count
    /// when it is above 0; false for an empty folder. longFormat: long-format lines,
    /// otherwise one name a line.
    bool recordListing(const QUrl& folder, const QByteArray& listing, bool longFormat);

    /// Waits while another thread creates a folder; the mutex is released meanwhile.
    void pause(int milliseconds);
    /// Replaces the sleep of pause() (tests); a null function restores it.
    void setPause(Pause pause);

private:
    QMutex m_mutex;
    QMap<QUrl, Entry> m_map;
    Pause m_pause;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
