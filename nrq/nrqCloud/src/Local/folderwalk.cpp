/*
 * Walks a folder depth first, one entry ahead of the caller. A stack of open directory streams
 * holds the folders on the way down; reading the top one yields an entry, and in a recursive walk
 * a sub folder is pushed right after its own entry. Streams read to their end are kept aside until
 * the next step, because the current entry's folder() may be the descriptor of one of them. The
 * accessors have something to show once next() has returned true.
 */
#include "Local/folderwalk.h"

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

struct FolderWalk::Level
{
    DIR* dir = nullptr;
    QString prefix;

    ~Level()
    {
        if (dir)
            ::closedir(dir);
    }
};

namespace {

bool isDots(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

FolderWalk::FolderWalk(FolderHandle start, bool recursive)
    : m_recursive(recursive)
{
    // If no stream can be made, start still owns the descriptor and closes it; the walk is then
    // simply empty.
    DIR* dir = start.isValid() ? ::fdopendir(start.fd()) : nullptr;
    if (dir) {
        // The stream owns the descriptor from here on.
        start.release();
        m_levels.emplace_back(new Level);
        m_levels.back()->dir = dir;
    }
}

FolderWalk::~FolderWalk() = default;

bool FolderWalk::readAhead()
{
    while (!m_levels.empty()) {
        Level* level = m_levels.back().get();
        const dirent* entry = ::readdir(level->dir);
        if (!entry) {
            m_finished.push_back(std::move(m_levels.back()));
            m_levels.pop_back();
            continue;
        }
        if (isDots(entry->d_name))
            continue;
        Entry next;
        next.name = QByteArray(entry->d_name);
        next.folder = ::dirfd(level->dir);
        // Gone since it was read: not an entry any more.
        if (::fstatat(next.folder, entry->d_name, &next.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        next.path = level->prefix + QFile::decodeName(next.name);
        m_ahead = next;
        m_hasAhead = true;
        if (m_recursive && S_ISDIR(next.status.st_mode)) {
            // A sub folder that cannot be opened is still yielded as an entry, with nothing
            // beneath it.
            const int fd = ::openat(next.folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (dir) {
                m_levels.emplace_back(new Level);
                m_levels.back()->dir = dir;
                // For the folder "a/b" the prefix is "a/b/", so its file "c" gets the path
                // "a/b/c".
                m_levels.back()->prefix = next.path + QLatin1Char('/');
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        return true;
    }
    return false;
}

bool FolderWalk::hasNext()
{
    return m_hasAhead || readAhead();
}

bool FolderWalk::next()
{
    if (!hasNext())
        return false;
    m_current = m_ahead;
    m_hasAhead = false;
    // The entry read ahead lies in a folder still being read; finished ones can go now.
    m_finished.clear();
    return true;
}

const QString& FolderWalk::path() const
{
    return m_current.path;
}

const QByteArray& FolderWalk::name() const
{
    return m_current.name;
}

int FolderWalk::folder() const
{
    return m_current.folder;
}

const struct stat& FolderWalk::status() const
{
    return m_current.status;
}

bool FolderWalk::isEmpty(int folder)
{
    // closedir closes the descriptor its stream was made from, so the caller's one is duplicated.
    // Both share one read position: pass a descriptor from which no entries have been read.
    const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isDots(entry->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool FolderWalk::isEmpty(int parent, const QByteArray& name)
{
    const FolderHandle folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.isValid() && isEmpty(folder.fd());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
