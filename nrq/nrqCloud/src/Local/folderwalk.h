#pragma once

#include "Local/folderhandle.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A walk over the entries of a folder held by descriptor, in the file system's own order,
/// each sub folder right after its own entry when the walk is recursive. Sub folders are
/// opened relative to their parent without following links, so the walk never leaves the
/// folder it started in; links are yielded as entries of their own.
class FolderWalk
{
public:
    FolderWalk(FolderHandle start, bool recursive);
    ~FolderWalk();

    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    /// Whether another entry follows (it is read ahead).
    bool hasNext();
    /// Moves to the next entry; false at the end.
    bool next();

    /// The entry's path relative to the start folder ("sub/f.txt").
    const QString& path() const;
    /// The entry's own name and the folder that holds it, for calls relative to that folder.
    const QByteArray& name() const;
    int folder() const;
    /// The entry as the file system reports it, a link not followed.
    const struct stat& status() const;

    /// Whether a folder has no entries at all, hidden and system ones included.
    static bool isEmpty(int folder);
    /// Same for the sub folder name of parent, not following a link; false when it cannot be read.
    static bool isEmpty(int parent, const QByteArray& name);

private:
    struct Level;
    struct Entry
    {
        QString path;
        QByteArray name;
        int folder = -1;
        struct stat status {};
    };

    bool readAhead();

    bool m_recursive;
    std::vector<std::unique_ptr<Level>> m_levels;
    // Folders read to their end whose last entry may still be the current one.
    std::vector<std::unique_ptr<Level>> m_finished;
    Entry m_current;
    Entry m_ahead;
    bool m_hasAhead = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
