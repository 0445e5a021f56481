// Listings of the local-folder storage: a descriptor walk of the root or of a prefix folder,
// resumable page by page through the process-wide cache of open walks.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Local/folderwalk.h"
#include "Local/listingiteratorcache.h"
#include "Local/listingobjectfilesystem.h"
#include "Local/uploadtemporary.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QObject>

#include <fcntl.h>
#include <sys/stat.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Separator = QLatin1Char('/');

// Seconds are widened to 64 bits before the multiplication, and the nanoseconds are cut, not
// rounded, to milliseconds: 5 s and 250999999 ns give 5250.
QDateTime modified(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// What a listing shows of an entry: a link as what it leads to inside the root, a link that
// leads out not at all. False when the entry is not shown.
bool describe(const RootFolder& root, const QString& name, const FolderWalk& walk, bool recursive,
              struct stat& shown)
{
    shown = walk.status();
    const QString& hidden = RootFolder::privateFolderName();
    // The separator is part of the test so that a sibling whose name merely begins like the
    // private folder stays visible.
    if (name == hidden || name.startsWith(hidden + Separator))
        return false;
    if (S_ISREG(shown.st_mode) && UploadTemporary::isTemporaryName(QFile::decodeName(walk.name())))
        return false;
    int folder = walk.folder();
    QByteArray entry = walk.name();
    RootFolder::Location target;
    if (S_ISLNK(shown.st_mode)) {
        // A result other than Outside or Found leaves the link's own status in place, so the link
        // is then listed itself, not as a folder.
        const RootFolder::Result result = root.file(name, RootFolder::FollowLast, RootFolder::Existing, target);
        if (result == RootFolder::Outside)
            return false;
        if (result == RootFolder::Found) {
            if (target.entry.isEmpty()) {
                ::fstat(target.folder().fd(), &shown);
                // An empty entry means the link ended at the folder that target holds open, so
                // there is no parent and name to look up; -1 tells the emptiness test below to use
                // that descriptor.
                folder = -1;
            } else {
                entry = QFile::encodeName(target.entry);
                folder = target.folder().fd();
                if (::fstatat(folder, entry.constData(), &shown, AT_SYMLINK_NOFOLLOW) != 0)
                    shown = walk.status();
            }
        }
    }
    // A recursive listing shows a folder only through its content, unless it has none.
    if (recursive && S_ISDIR(shown.st_mode)) {
        // A folder that cannot be read counts as not empty and is therefore left out here.
        const bool empty = folder < 0 ? FolderWalk::isEmpty(target.folder().fd()) : FolderWalk::isEmpty(folder, entry);
        if (!empty)
            return false;
    }
    return true;
}

} // namespace

// Names one interrupted walk: root "/r/", prefix "docs/", no delimiter and marker "100" give
// "/r/|docs/||100".
QString CloudFileSystem::listingCacheKey(const QString& rootPath, const QString& prefix, const QString& delimiter,
                                         const QString& marker)
{
    // One substitution pass: a "%" in a folder name cannot shift the other fields.
    return QStringLiteral("%1|%2|%3|%4").arg(rootPath, prefix, delimiter, marker);
}

// Draws entries until one passes the name filter and counts it, returning a null string once the
// walk runs out. Entries the filter rejects are not counted, so a rebuilt walk has to skip with
// this same method to reach the same place.
QString CloudFileSystem::nextListingEntry(ListingIteratorState& state)
{
    while (state.iterator && state.iterator->next()) {
        const QString& path = state.iterator->path();
        if (state.nameFilter.isEmpty() || path.startsWith(state.nameFilter, Qt::CaseSensitive)) {
            ++state.consumed;
            return path;
        }
    }
    return QString();
}

// Fills one page and hands the place to go on from back through marker, which comes out null once
// the walk has ended. A cached walk continues where it stood; without one, a new walk skips as
// many matching entries as the marker says.
QJsonDocument CloudFileSystem::listing(const QString& container, const QString& prefix, QString& marker,
                                       const QString& delimiter, ushort max)
{
    Q_UNUSED(container)
    const RootFolder root = this->root();
    const QString rootPath = root.path();
    QJsonArray result;

    // Taking the state out of the cache gives this call sole use of the walk; a second request
    // with the same marker meanwhile builds its own.
    QSharedPointer<ListingIteratorState> state =
        listingIteratorCache().take(listingCacheKey(rootPath, prefix, delimiter, marker));
    // The key does not hold every field unambiguously for odd names: check the owner.
    if (state && (state->rootPath != rootPath || state->prefix != prefix || state->delimiter != delimiter))
        state.reset();

    if (!state) {
        QSharedPointer<ListingIteratorState> fresh(new ListingIteratorState);
        fresh->rootPath = rootPath;
        fresh->prefix = prefix;
        fresh->delimiter = delimiter;
        RootFolder::Location location;
        // A prefix ending in a slash names a folder that has to exist. Another prefix filters the
        // names of a walk from the root, so with an empty delimiter "docs/re" matches
        // "docs/readme.txt".
        if (!prefix.endsWith(Separator)) {
            QString part = prefix;
            if (part.startsWith(Separator))
                part.remove(0, 1);
            if (part.isEmpty()) {
                NrqDebug("NRC").infoH() << "Listing destination folder:" << "path:" << root.folderPath();
            } else {
                NrqDebug("NRC").infoH() << "Listing destination folder:" << "path:" << root.folderPath()
                                        << "prefix:" << part;
                fresh->nameFilter = part;
            }
            // A root that does not exist has nothing to list.
            root.folder(QString(), RootFolder::Existing, location);
        } else {
            QStringList parts;
            if (!RootFolder::components(prefix, parts)
                || root.folder(prefix, RootFolder::Existing, location) != RootFolder::Found) {
                throw Exception::NoContent(404, QByteArray(), QStringLiteral("change dir is not found: ") + prefix);
            }
            fresh->namePrefix = parts.isEmpty() ? QString() : parts.join(Separator) + Separator;
        }
        // The walk takes over a descriptor and may outlive this call in the cache, while location
        // closes its own.
        FolderHandle start = location.folders.empty() ? FolderHandle() : location.folder().duplicate();
        if (!start.isValid() && prefix.endsWith(Separator))
            throw Exception::NoContent(404, QByteArray(), QStringLiteral("change dir is not found: ") + prefix);
        fresh->iterator.reset(new FolderWalk(std::move(start), delimiter.isEmpty()));
        if (!marker.isEmpty()) {
            // A marker that is no number reads as 0 and starts from the beginning.
            const int skip = marker.toInt();
            while (fresh->iterator->hasNext() && fresh->consumed < skip)
                nextListingEntry(*fresh);
        }
        state = fresh;
    }

    int page = 0;
    while (state->iterator->hasNext() && page < max) {
        const QString path = nextListingEntry(*state);
        if (path.isEmpty())
            continue;
        QString name = state->namePrefix + path;
        struct stat shown;
        if (!describe(root, name, *state->iterator, delimiter.isEmpty(), shown))
            continue;
        const bool folder = S_ISDIR(shown.st_mode);
        if (folder)
            name.append(Separator);
        result.append(makeListingObject(name, static_cast<quint64>(qMax<qint64>(0, shown.st_size)), modified(shown),
                                        folder)
                          .json());
        // Counts shown entries, unlike consumed: with 2 hidden among the first 12 drawn, a full
        // page of 10 yields the marker "12".
        ++page;
    }

    if (!state->iterator->hasNext()) {
        marker = QString();
    } else {
        // The walk may still hold nothing but entries that are not shown, so a marker can lead to
        // an empty last page.
        const QString next = QString::number(state->consumed);
        listingIteratorCache().put(listingCacheKey(rootPath, prefix, delimiter, next), state);
        marker = next;
    }
    return QJsonDocument(result);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
