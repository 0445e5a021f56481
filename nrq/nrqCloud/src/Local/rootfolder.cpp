/*
 * Turns object paths into open folder descriptors below a fixed root. folder, file and reopen
 * check the path and hand its components to walk, which opens them one by one and puts the target
 * of a link in front of the components still pending; openFile builds on file. The outcome is left
 * in a Location, whose folders form a stack with the root at the bottom, while names and
 * throughLink hold one item for each folder above it. A Location may be partly filled after a
 * failed walk, so callers must look at the Result first.
 */
#include "Local/rootfolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Separator = QLatin1Char('/');
// As the kernel: a chain of more links than this is a loop.
constexpr int MaxLinks = 40;
// Steps repeated because a concurrent writer changed an entry between two calls.
constexpr int MaxRetries = 64;

// The separator is part of the comparison so that "/data" covers "/data/x" but not "/database".
// The root "/" is handled apart, as appending a separator would give "//".
bool isUnder(const QString& path, const QString& root)
{
    if (root == QString(Separator))
        return path.startsWith(Separator);
    return path == root || path.startsWith(root + Separator);
}

QString realPath(const QString& path)
{
    // With a null buffer realpath allocates the result itself, hence the free below.
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// Also false when the entry is gone or can't be examined, so false doesn't prove that a plain
// entry exists.
bool isLink(int folder, const QByteArray& name)
{
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The target of a link; null when it cannot be read (it changed or went meanwhile).
QString linkTarget(int folder, const QByteArray& name)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name.constData(), target, sizeof target);
    // readlinkat cuts a long target without an error, so a length that fills the buffer may be
    // incomplete and is refused.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
        return QString();
    return QFile::decodeName(QByteArray(target, static_cast<int>(length)));
}

} // namespace

// Needs a walk that at least opened the root; on an empty Location, back() is undefined.
const FolderHandle& RootFolder::Location::folder() const
{
    return folders.back();
}

QString RootFolder::Location::relativePath() const
{
    QStringList parts = names;
    if (!entry.isEmpty())
        parts.append(entry);
    return parts.join(Separator);
}

const QString& RootFolder::privateFolderName()
{
    static const QString name = QStringLiteral(".nrq-multipart");
    return name;
}

RootFolder::RootFolder() = default;

// An empty or relative path, or one with a NUL, leaves m_path empty, and every walk then answers
// Outside. "/srv/data/" and "/srv//data" both become "/srv/data/"; "/" stays as it is.
RootFolder::RootFolder(const QString& root)
{
    if (root.isEmpty() || root.contains(QChar(0)))
        return;
    const QString clean = QDir::cleanPath(root);
    if (!clean.startsWith(Separator))
        return;
    m_path = clean.endsWith(Separator) ? clean : clean + Separator;
}

bool RootFolder::isEmpty() const
{
    return m_path.isEmpty();
}

const QString& RootFolder::path() const
{
    return m_path;
}

QString RootFolder::folderPath() const
{
    // Covers both the unset root and "/", whose only character must not be cut off.
    if (m_path.size() <= 1)
        return m_path;
    return m_path.left(m_path.size() - 1);
}

QString RootFolder::displayPath(const Location& location) const
{
    const QString relative = location.relativePath();
    return relative.isEmpty() ? folderPath() : m_path + relative;
}

bool RootFolder::components(const QString& objectPath, QStringList& result)
{
    result.clear();
    if (objectPath.contains(QChar(0)))
        return false;
    // Leading separators go first so that cleanPath sees a relative path and keeps a ".." that
    // climbs out: "/../x" becomes "../x" and is refused below. "a/../b" gives ["b"]. As this works
    // on text alone, "link/../x" means "x" wherever the link points.
    int start = 0;
    while (start < objectPath.size() && objectPath.at(start) == Separator)
        ++start;
    const QString rest = objectPath.mid(start);
    if (rest.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(rest);
    if (clean == QLatin1String("."))
        return true;
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return false;
    result = clean.split(Separator, Qt::SkipEmptyParts);
    return true;
}

RootFolder::Result RootFolder::folder(const QString& objectPath, Creation creation, Location& location) const
{
    location = Location();
    QStringList parts;
    if (m_path.isEmpty() || !components(objectPath, parts))
        return Outside;
    // Without a wanted entry the last component is opened as a folder like the others, and a link
    // there is followed; the link mode plays no part.
    return walk(parts, false, FollowLast, creation, true, location);
}

// Found means that the containing folder is open, not that the entry exists; the caller learns
// that from its own call on the entry.
RootFolder::Result RootFolder::file(const QString& objectPath, LinkMode mode, Creation creation,
                                    Location& location) const
{
    location = Location();
    // The name is split off before cleaning, so "a/b/.." is refused instead of being shortened to
    // "a". "/a/b.txt" gives the folder part "/a/" and the name "b.txt"; without a separator the
    // folder is the root.
    const int slash = objectPath.lastIndexOf(Separator);
    const QString name = objectPath.mid(slash + 1);
    QStringList parts;
    if (m_path.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || !components(objectPath.left(slash + 1), parts) || name.contains(QChar(0)))
        return Outside;
    parts.append(name);
    return walk(parts, true, mode, creation, true, location);
}

RootFolder::Result RootFolder::openFile(const QString& objectPath, int flags, Location& location, int& fd) const
{
    fd = -1;
    for (int attempt = 0; attempt < MaxRetries; ++attempt) {
        const Result result = file(objectPath, FollowLast, Existing, location);
        if (result != Found)
            return result;
        // Happens when a link in the last place points to the root or ends in "..", so that the
        // walk stops in a folder without an entry.
        if (location.entry.isEmpty()) {
            location.error = EISDIR;
            return Missing;
        }
        // file has already followed the links, so one found here was put in place afterwards;
        // O_NOFOLLOW makes that show as ELOOP instead of opening its target.
        fd = ::openat(location.folder().fd(), QFile::encodeName(location.entry).constData(),
                      flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return Found;
        location.error = errno;
        // The entry became a link after the walk: walk again and judge the link.
        if (location.error != ELOOP)
            return location.error == ENOENT || location.error == ENOTDIR ? Missing : Failed;
    }
    location.error = ELOOP;
    return Outside;
}

// The names come from an earlier walk and are used as given, without cleaning; a name that could
// lead to another level is refused up front.
RootFolder::Result RootFolder::reopen(const QStringList& names, Location& location) const
{
    location = Location();
    if (m_path.isEmpty())
        return Outside;
    for (const QString& name : names) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(Separator))
            return Outside;
    }
    return walk(names, false, KeepLast, Existing, false, location);
}

// A null result means outside the root, an empty one the root itself, so callers must test isNull.
// For the root "/srv/data", "/srv/data/a/b" gives "a/b".
QString RootFolder::relativeToRoot(const QString& cleanAbsolute) const
{
    const QString root = folderPath();
    QString base;
    if (isUnder(cleanAbsolute, root)) {
        base = root;
    } else {
        // A link may name the root by its resolved path.
        const QString real = realPath(root);
        if (real.isEmpty() || !isUnder(cleanAbsolute, real))
            return QString();
        base = real;
    }
    QString rest = cleanAbsolute.mid(base.size());
    while (rest.startsWith(Separator))
        rest.remove(0, 1);
    // Keeps the root itself from being returned as null, which would read as outside.
    return rest.isNull() ? QStringLiteral("") : rest;
}

// Expects a fresh Location. Each pass takes one component off pending and either opens it,
// replaces it by a link's target, or puts it back to be tried again; links and retries are counted
// over the whole walk, so it ends even if the folders keep changing.
RootFolder::Result RootFolder::walk(QStringList pending, bool wantEntry, LinkMode mode, Creation creation,
                                    bool followLinks, Location& location) const
{
    // No O_NOFOLLOW here: the root path is taken as configured and may itself be a link.
    const int root = ::open(QFile::encodeName(folderPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        location.error = errno;
        return location.error == ENOENT || location.error == ENOTDIR ? Missing : Failed;
    }
    location.folders.emplace_back(root);

    int links = 0;
    int retries = 0;
    // How many components at the front of pending came from link targets.
    int fromLink = 0;

    // Puts the target of the link in place of the link's own name.
    const auto follow = [&](int folder, const QByteArray& name) -> Result {
        if (++links > MaxLinks) {
            location.error = ELOOP;
            return Outside;
        }
        // Must be read before the folders are cut back below, since folder is a descriptor owned
        // by that stack.
        const QString target = linkTarget(folder, name);
        if (target.isEmpty())
            return Failed;
        QStringList parts;
        if (target.startsWith(Separator)) {
            const QString relative = relativeToRoot(QDir::cleanPath(target));
            if (relative.isNull())
                return Outside;
            // An absolute target starts again at the root, whose handle is kept; names and
            // throughLink have no item for the root and so become empty.
            location.folders.resize(1);
            location.names.clear();
            location.throughLink.clear();
            parts = relative.split(Separator, Qt::SkipEmptyParts);
        } else {
            parts = target.split(Separator, Qt::SkipEmptyParts);
        }
        // With "c" still pending, a link to "x/y" makes pending ["x", "y", "c"] and raises
        // fromLink from 0 to 2, so "x" and "y" are marked as reached through a link and "c" is
        // not.
        fromLink += parts.size();
        pending = parts + pending;
        return Found;
    };

    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        // Taken before the count drops, so that a component put back for another try can restore
        // it.
        const bool viaLink = fromLink > 0;
        if (fromLink > 0)
            --fromLink;
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // Only a link target can hold "..": the text of the object path was cleaned.
            if (location.folders.size() == 1)
                return Outside;
            // Going up returns to the handle the walk came through instead of opening "..", which
            // could lead elsewhere if the folder was moved meanwhile.
            location.folders.pop_back();
            location.names.removeLast();
            location.throughLink.pop_back();
            continue;
        }
        // Object walks (the ones that follow links) never reach the private folder.
        if (followLinks && location.folders.size() == 1 && name == privateFolderName()) {
            location.error = EACCES;
            return Outside;
        }
        const QByteArray encoded = QFile::encodeName(name);
        const int parent = location.folder().fd();

        // The last component of a file walk is not opened, only named, so a missing file or a kept
        // link still ends in Found.
        if (pending.isEmpty() && wantEntry) {
            if (mode == FollowLast && followLinks && isLink(parent, encoded)) {
                const Result result = follow(parent, encoded);
                if (result == Failed) {
                    // Gone or changed since the test: look again.
                    if (++retries > MaxRetries)
                        return Failed;
                    pending.prepend(name);
                    fromLink += viaLink ? 1 : 0;
                } else if (result != Found) {
                    return result;
                }
                continue;
            }
            location.entry = name;
            return Found;
        }

        FolderHandle next(::openat(parent, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.isValid()) {
            location.folders.push_back(std::move(next));
            location.names.append(name);
            location.throughLink.push_back(viaLink);
            continue;
        }
        // Saved at once, because the calls in isLink may overwrite errno.
        const int error = errno;
        // Opening a link with these flags may fail with either error, and ENOTDIR also stands for
        // a plain file, so isLink decides which it is.
        if (error == ELOOP || error == ENOTDIR) {
            if (isLink(parent, encoded)) {
                if (!followLinks) {
                    location.error = ELOOP;
                    return Failed;
                }
                const Result result = follow(parent, encoded);
                if (result == Found)
                    continue;
                if (result != Failed)
                    return result;
            } else if (error == ENOTDIR) {
                location.error = ENOTDIR;
                return Missing;
            }
            // The entry changed between the two calls: try it again.
            if (++retries > MaxRetries) {
                location.error = error;
                return Failed;
            }
            pending.prepend(name);
            fromLink += viaLink ? 1 : 0;
            continue;
        }
        if (error == ENOENT && creation == CreateFolders) {
            // EEXIST means that another writer was faster, which is just as good. The component
            // then goes back to pending and is opened like any other, so whatever now has that
            // name passes the same link checks.
            if (::mkdirat(parent, encoded.constData(), 0777) != 0 && errno != EEXIST) {
                location.error = errno;
                return Failed;
            }
            if (++retries > MaxRetries) {
                location.error = error;
                return Failed;
            }
            pending.prepend(name);
            fromLink += viaLink ? 1 : 0;
            continue;
        }
        location.error = error;
        return error == ENOENT ? Missing : Failed;
    }
    // All components are used up: the walk ended in a folder, and entry is empty even if a file
    // was asked for.
    return Found;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
