/*
 * Keeps one map from folder URL to entry count and busy flag for the whole process. The methods
 * that touch the map do not lock, so that a caller can hold mutex() across a whole sequence of
 * reading, deciding and writing. Only pause() handles the lock itself, giving it up while it
 * sleeps.
 */
#include "Sftp/checkfoldercache.h"

#include "Sftp/fsftpinfo.h"

#include <QList>
#include <QThread>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool sameServer(const QUrl& a, const QUrl& b)
{
    // port() is -1 when the URL names none, so a URL with ":22" and one without a port count as
    // different servers.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() && a.userName() == b.userName();
}

} // namespace

QSharedPointer<CheckFolderCache> CheckFolderCache::instance()
{
    static const QSharedPointer<CheckFolderCache> cache(new CheckFolderCache);
    return cache;
}

QMutex& CheckFolderCache::mutex()
{
    return m_mutex;
}

bool CheckFolderCache::contains(const QUrl& folder) const
{
    return m_map.contains(folder);
}

CheckFolderCache::Entry CheckFolderCache::value(const QUrl& folder) const
{
    // An absent folder reads like one that is held but uncounted; contains() tells them apart.
    return m_map.value(folder, Entry(-1, false));
}

void CheckFolderCache::insert(const QUrl& folder, int count, bool busy)
{
    m_map.insert(folder, Entry(count, busy));
}

void CheckFolderCache::erase(const QUrl& folder)
{
    m_map.remove(folder);
}

void CheckFolderCache::eraseTree(const QUrl& folder)
{
    // The closing "/" matters: "/a/" matches "/a/b/" but not "/ab/".
    const QString path = folder.path(QUrl::FullyDecoded);
    for (auto it = m_map.begin(); it != m_map.end();) {
        if (sameServer(it.key(), folder) && it.key().path(QUrl::FullyDecoded).startsWith(path))
            it = m_map.erase(it);
        else
            ++it;
    }
}

void CheckFolderCache::forgetCount(const QUrl& folder)
{
    auto it = m_map.find(folder);
    if (it != m_map.end())
        it->first = -1;
}

bool CheckFolderCache::isEmpty() const
{
    return m_map.isEmpty();
}

int CheckFolderCache::size() const
{
    return m_map.size();
}

void CheckFolderCache::clear()
{
    m_map.clear();
}

bool CheckFolderCache::recordListing(const QUrl& folder, const QByteArray& listing, bool longFormat)
{
    if (listing.isEmpty())
        return false;
    const int zero = listing.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? listing : listing.left(zero));
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
            continue;
        // A long line of "." or ".." is no entry either; nor is a line that is no entry.
        if (longFormat && !FSFtpInfo(trimmed, QStringLiteral("/")).isValid())
            continue;
        ++count;
    }
    if (count <= 0)
        return false;
    // insert() replaces the whole entry, so the busy flag is read back first and a creation in
    // progress stays marked.
    insert(folder, count, value(folder).second);
    return true;
}

void CheckFolderCache::pause(int milliseconds)
{
    // The caller must hold the mutex. Other threads may change the map during the wait, so values
    // read earlier have to be read again.
    m_mutex.unlock();
    if (m_pause)
        m_pause(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    m_mutex.lock();
}

void CheckFolderCache::setPause(Pause pause)
{
    m_pause = std::move(pause);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
