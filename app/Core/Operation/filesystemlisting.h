#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QDirIterator;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Walks local files and folders one entry at a time, breadth-first: the given files
/// first, then the given folders and their subfolders in turn. Only an empty folder is an
/// entry of its own; symbolic links follow a policy; a folder reached twice is listed
/// once; "/proc", "/dev", "/dev/fd", "/run" and "/sys" are never entered from above. It
/// only reads: paths it cannot use are logged and skipped.
class FileSystemListing
{
public:
    enum Type : int { Unknown = 0, File = 1, Folder = 2, Symlink = 3 };
    enum SymlinkPolicy : int { Ignore = 0, Report = 1, CurrentPlace = 2, OriginalPlace = 3, NotSupported = 4 };
    enum FilterMode : int { NoFilter = 0, IncludeSuffixes = 1, ExcludeSuffixes = 2 };

    struct Entry
    {
        Type type = Unknown;
        QString path;
    };

    FileSystemListing(const QList<QPair<quint64, QString>>& includePaths, const QStringList& excludePaths,
                      bool skipEmptyFolders, bool skipHidden, int symlinkPolicy, const QStringList& nameFilters,
                      int filterMode);
    ~FileSystemListing();

    FileSystemListing(const FileSystemListing&) = delete;
    FileSystemListing& operator=(const FileSystemListing&) = delete;

    /// No file and no folder is left.
    bool atEnd() const;
    /// The next entry; Unknown entries (also in the middle of a walk) carry nothing.
    Entry next();

    /// A folder's identity: the 64-bit device number and the inode of what the path
    /// leads to; empty when it cannot be read.
    static QByteArray fileId(const QString& path);

private:
    Entry resolveSymlink(const QString& path) const;
    bool isFilteredOut(const QFileInfo& info) const;
    static bool isIgnoredFileType(const QString& path);
    bool openNextFolder(Entry& emptyFolder);
    int listFilter() const;

    QSet<QString> m_excludedFolders;
    QSet<QString> m_excludedFiles;
    QList<QString> m_pendingFolders;
    QList<QString> m_pendingFiles;
    bool m_skipEmptyFolders;
    bool m_skipHidden;
    int m_symlinkPolicy;
    QSet<QString> m_suffixes;
    int m_filterMode;
    QSharedPointer<QDirIterator> m_listing;
    QSet<QByteArray> m_visited;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
