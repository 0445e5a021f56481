#pragma once

#include "Local/folderhandle.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Keeps everything the local-folder storage touches inside its root folder. An object path
/// is cleaned as text first (".." never climbs above the root), then walked one component at
/// a time from a descriptor of the root, each folder opened relative to the one before without
/// following links. A link met on the way is read and its target walked the same way, so a
/// link inside the root still works while one that leads out is refused, also when a
/// concurrent writer swaps it between two steps. Callers open, create, rename and remove
/// relative to the folder the walk ends in. The root's private folder (privateFolderName) is
/// never reached by an object path, not even through a link.
class RootFolder
{
public:
    enum LinkMode {
        // A link in the last place is followed too (reading or writing through it).
        FollowLast,
        // The last component is taken as it is (removing a link itself).
        KeepLast
    };
    enum Creation {
        Existing,
        // Missing folders on the way are created.
        CreateFolders
    };
    enum Result {
        Found,
        // A folder on the way, or the folder named, does not exist (or is no folder).
        Missing,
        // The path climbs above the root, names no valid entry, or a link leads outside.
        Outside,
        // The file system refused a step; Location::error says why.
        Failed
    };

    /// Where a walk ended.
    struct Location
    {
        /// The folders walked, the root first, each one open; the last is where the walk ended.
        std::vector<FolderHandle> folders;
        /// The name of every folder below the root in the folder above it (links resolved).
        QStringList names;
        /// Per folder below the root: whether it was reached by following a link.
        std::vector<bool> throughLink;
        /// For a file walk: the entry's name in the last folder; empty when the walk named a folder.
        QString entry;
        /// The system's error number of a Missing or Failed walk.
        int error = 0;

        const FolderHandle& folder() const;
        /// The entry (or the folder) relative to the root, links resolved: "a/b/f.txt".
        QString relativePath() const;
    };

    RootFolder();
    /// root: an absolute folder path; it is cleaned and ends with "/" afterwards.
    explicit RootFolder(const QString& root);

    /// The hidden folder directly in the root that holds the storage's own records (multipart
    /// uploads); it is no object: object walks refuse it as Outside and listings leave it out.
    static const QString& privateFolderName();

    bool isEmpty() const;
    /// The cleaned absolute root, ending with "/".
    const QString& path() const;
    /// The root without its trailing "/" ("/" for the file-system root).
    QString folderPath() const;
    /// The absolute path of a location, for messages and logs only.
    QString displayPath(const Location& location) const;

    /// The components of an object path below the root after cleaning it as text; false when
    /// it climbs above the root or holds a NUL character. An empty list names the root.
    static bool components(const QString& objectPath, QStringList& result);

    /// Walks to the folder that the whole object path names ("/a/b/", "a/b"; "/" is the root).
    Result folder(const QString& objectPath, Creation creation, Location& location) const;
    /// Walks to the folder that holds the file an object path names ("/a/b.txt") and sets the
    /// entry; the last component must not be empty, "." or "..".
    Result file(const QString& objectPath, LinkMode mode, Creation creation, Location& location) const;
    /// Opens the file an object path names, links inside the root followed; flags as for
    /// openat (O_NOFOLLOW and O_CLOEXEC are added). fd is -1 unless Found.
    Result openFile(const QString& objectPath, int flags, Location& location, int& fd) const;
    /// Walks the real folder names of an earlier walk again, refusing any link on the way; the
    /// private folder may be named here.
    Result reopen(const QStringList& names, Location& location) const;

private:
    Result walk(QStringList pending, bool wantEntry, LinkMode mode, Creation creation, bool followLinks,
                Location& location) const;
    QString relativeToRoot(const QString& cleanAbsolute) const;

    QString m_path;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
