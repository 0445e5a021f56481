/*
 * Turns include and exclude paths into a stream of entries, one per call of next(), with all
 * progress kept in the object. The constructor sorts the existing paths into excluded sets and two
 * queues, files and folders. next() empties the file queue first, then works through one open
 * folder listing; subfolders it meets go to the end of the folder queue, and openNextFolder()
 * takes the next one once the listing is used up. Callers loop until atEnd() and have to pass over
 * Unknown entries, one of which also closes each listing.
 */
#include "Core/Operation/filesystemlisting.h"

#include "Log/nrqdebug.h"
#include "Utility/fileutility.h"

#include <QDir>
#include <QDirIterator>
#include <QtDebug>

#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

FileSystemListing::FileSystemListing(const QList<QPair<quint64, QString>>& includePaths,
                                     const QStringList& excludePaths, bool skipEmptyFolders, bool skipHidden,
                                     int symlinkPolicy, const QStringList& nameFilters, int filterMode)
    : m_skipEmptyFolders(skipEmptyFolders)
    , m_skipHidden(skipHidden)
    , m_symlinkPolicy(symlinkPolicy)
    , m_filterMode(filterMode)
{
    // A closing slash is cut so that "/data/" is stored as "/data", the form in which a listing
    // gives its folders; "/" itself stays.
    for (QString path : excludePaths) {
        if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const QFileInfo info(path);
        if (!info.exists()) {
            NrqDebug("SKV").infoH() << "Exclude path not exist:" << path;
            continue;
        }
        if (info.isDir())
            m_excludedFolders.insert(info.absoluteFilePath());
        else
            m_excludedFiles.insert(info.absoluteFilePath());
    }
    // Runs after the excludes are stored, since each include is checked against them. A file given
    // twice is queued and returned twice.
    for (const QPair<quint64, QString>& include : includePaths) {
        const QFileInfo info(include.second);
        if (!info.exists()) {
            NrqDebug("SKV").infoH() << "Include path not exist:" << include.second;
            continue;
        }
        const QString absolute = info.absoluteFilePath();
        if ((info.isDir() && m_excludedFolders.contains(absolute))
            || (!info.isDir() && m_excludedFiles.contains(absolute))) {
            NrqDebug("SKV").warning() << "Include path is excluded:" << absolute;
            continue;
        }
        // isDir() follows links, so an included link to a folder is walked as a folder whatever
        // the symlink policy says.
        if (info.isDir())
            m_pendingFolders.append(absolute);
        else
            m_pendingFiles.append(absolute);
    }
    // Added after the includes were checked, so "/proc" given as an include is still walked, while
    // a walk of "/" passes it by.
    for (const char* system : {"/proc", "/dev", "/dev/fd", "/run", "/sys"})
        m_excludedFolders.insert(QString::fromLatin1(system));
    // With no suffixes to compare, IncludeSuffixes would reject every file.
    if (nameFilters.isEmpty())
        m_filterMode = NoFilter;
    // Drops the first two characters: "*.txt" is kept as "txt", which is what QFileInfo::suffix()
    // gives for "notes.txt".
    for (const QString& filter : nameFilters)
        m_suffixes.insert(filter.mid(2));
}

FileSystemListing::~FileSystemListing() = default;

bool FileSystemListing::atEnd() const
{
    // A used-up listing counts as open until next() notices it, so false does not promise another
    // real entry.
    return m_pendingFiles.isEmpty() && m_pendingFolders.isEmpty() && !m_listing;
}

QByteArray FileSystemListing::fileId(const QString& path)
{
    struct stat st;
    // stat() follows links, so a folder and a link to it give the same id.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_dev == 0)
        return QByteArray();
    const quint64 device = static_cast<quint64>(st.st_dev);
    const quint64 inode = static_cast<quint64>(st.st_ino);
    QByteArray id(reinterpret_cast<const char*>(&device), sizeof device);
    id.append(reinterpret_cast<const char*>(&inode), sizeof inode);
    return id;
}

int FileSystemListing::listFilter() const
{
    // System brings in links that lead nowhere and special files such as sockets; next() sorts
    // them out afterwards.
    QDir::Filters filter = QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot;
    if (!m_skipHidden)
        filter |= QDir::Hidden;
    return static_cast<int>(filter);
}

FileSystemListing::Entry FileSystemListing::resolveSymlink(const QString& path) const
{
    const QFileInfo link(path);
    switch (m_symlinkPolicy) {
    case Report:
        return {Symlink, link.absoluteFilePath()};
    case Ignore:
        NrqDebug("SKV").infoH() << "Ignore symlink:" << link.absoluteFilePath();
        return {};
    case OriginalPlace: {
        QSet<QString> seen;
        QFileInfo current(path);
        // Follows the chain one link at a time. With a -> b -> a, "seen" holds a, then a and b;
        // the step back to a is found there and gives an Unknown entry instead of an endless loop.
        while (current.isSymLink()) {
            const QString target = current.symLinkTarget();
            NrqDebug("SKV").infoH() << "Symlink by original place, symlink:" << current.absoluteFilePath()
                                    << "original path:" << target;
            seen.insert(current.absoluteFilePath());
            current = QFileInfo(target);
            if (seen.contains(current.absoluteFilePath())) {
                NrqDebug("SKV").warning() << "Skip recursion symlink!" << current.absoluteFilePath();
                return {};
            }
        }
        return {current.isDir() ? Folder : File, current.absoluteFilePath()};
    }
    case NotSupported:
        NrqDebug("SKV").error() << "Not supported";
        return {link.isDir() ? Folder : File, link.absoluteFilePath()};
    case CurrentPlace:
    default:
        NrqDebug("SKV").infoH() << "Symlink in current place:" << link.absoluteFilePath();
        // The type is that of the target, but the path stays that of the link.
        return {link.isDir() ? Folder : File, link.absoluteFilePath()};
    }
}

bool FileSystemListing::isFilteredOut(const QFileInfo& info) const
{
    bool passes = false;
    switch (m_filterMode) {
    case NoFilter:
        passes = true;
        break;
    case IncludeSuffixes:
        // The comparison is exact, so "TXT" does not match "txt".
        passes = m_suffixes.contains(info.suffix());
        break;
    case ExcludeSuffixes:
        passes = !m_suffixes.contains(info.suffix());
        break;
    default:
        passes = false;
        break;
    }
    if (!passes)
        NrqDebug("SKV").infoH() << "Skip file by filter, path:" << info.absoluteFilePath();
    return !passes;
}

bool FileSystemListing::isIgnoredFileType(const QString& path)
{
    QString message;
    const int result = NRQ::Utility::validateFileType(path, message);
    // Only 2 lets the path through; the other results differ just in how they are logged.
    if (result == 2)
        return false;
    if (result == 1)
        NrqDebug("SKV").warning() << message << "path:" << path;
    else
        NrqDebug("SKV").error() << "Ignoring file:" << path << "message:" << message;
    return true;
}

// Takes pending folders until one can be listed; an empty one may come back as an entry.
bool FileSystemListing::openNextFolder(Entry& emptyFolder)
{
    while (!m_pendingFolders.isEmpty()) {
        const QString folder = m_pendingFolders.takeFirst();
        if (!QFileInfo::exists(folder)) {
            NrqDebug("SKV").warning() << "Include path is not exist:" << folder;
            continue;
        }
        const QByteArray id = fileId(folder);
        // A folder whose id cannot be read is listed all the same, without protection against a
        // second visit.
        if (!id.isEmpty()) {
            if (m_visited.contains(id)) {
                NrqDebug("SKV").debug() << "skip path, its recursion:" << folder;
                continue;
            }
            m_visited.insert(id);
        }
        const QDir::Filters filter(listFilter());
        // Uses the filter of the real listing, so a folder with nothing but hidden files counts as
        // empty when those are skipped.
        QDirIterator probe(folder, filter);
        if (!probe.hasNext()) {
            NrqDebug("SKV").infoH() << "Folder is empty:" << folder << "skip:" << (m_skipEmptyFolders ? "true" : "false");
            if (m_skipEmptyFolders)
                continue;
            // False with a filled entry means an empty folder to report; false with an Unknown one
            // means that no folder is left.
            emptyFolder = {Folder, folder};
            return false;
        }
        m_listing = QSharedPointer<QDirIterator>::create(folder, filter);
        return true;
    }
    return false;
}

FileSystemListing::Entry FileSystemListing::next()
{
    if (!m_pendingFiles.isEmpty()) {
        const QString file = m_pendingFiles.takeFirst();
        if (!QFileInfo(file).isSymLink())
            return {File, file};
        const Entry resolved = resolveSymlink(file);
        // An ignored or circular link comes back as Unknown here, so the caller sees an entry
        // without a path in mid-walk.
        if (resolved.type != Folder)
            return resolved;
        m_pendingFolders.append(resolved.path);
    }
    if (!m_listing) {
        Entry emptyFolder;
        if (!openNextFolder(emptyFolder))
            return emptyFolder;
    }
    while (m_listing->hasNext()) {
        m_listing->next();
        QFileInfo info = m_listing->fileInfo();
        // Judges a link to a file by the link's own name; after resolving, the target's name is
        // tested as well.
        if (info.isFile() && isFilteredOut(info))
            continue;
        if (info.isSymLink()) {
            // Reported links leave before the existence check, so links that lead nowhere are
            // reported too.
            if (m_symlinkPolicy == Report)
                return {Symlink, info.absoluteFilePath()};
            if (m_symlinkPolicy == Ignore) {
                qInfo() << "Ignore symlink:" << info.absoluteFilePath();
                continue;
            }
            const Entry resolved = resolveSymlink(info.absoluteFilePath());
            if (resolved.type == Unknown)
                continue;
            info = QFileInfo(resolved.path);
        }
        if (!info.exists())
            continue;
        if (info.isDir()) {
            if (m_excludedFolders.contains(info.absoluteFilePath())) {
                NrqDebug("SKV").infoH() << "Skip folder by exclude:" << info.absoluteFilePath();
                continue;
            }
            // Appending keeps the walk breadth-first: with a and b queued, a/x waits until b is
            // listed.
            m_pendingFolders.append(info.absoluteFilePath());
            continue;
        }
        if (m_excludedFiles.contains(info.absoluteFilePath())) {
            NrqDebug("SKV").infoH() << "Skip file by exclude:" << info.absoluteFilePath();
            continue;
        }
        // A plain file needs no second look: the listing knows its type already.
        if (isFilteredOut(info) || (!info.isFile() && isIgnoredFileType(info.absoluteFilePath())))
            continue;
        return {File, info.absoluteFilePath()};
    }
    // Without the reset atEnd() would never become true and the next call would not open another
    // folder.
    m_listing.reset();
    return {};
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
