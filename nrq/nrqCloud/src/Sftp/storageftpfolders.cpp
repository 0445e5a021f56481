// Folder creation and deletion of the SFTP request layer, over the process-wide folder
// cache: a folder is created once however many threads ask for it, and a deletion
// removes the folders above the item that it left empty.

#include "Sftp/storageftpprivate.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Sftp/checkfoldercache.h"
#include "Sftp/fsftpinfo.h"

#include <QMutexLocker>
#include <QStringList>

#include <curl/curl.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');
constexpr int CreationWaits = 10;
constexpr int CreationWaitMilliseconds = 1000;

// Read from the text, because libcurl reports refused commands under the one code
// CURLE_QUOTE_ERROR.
bool saysMissing(const Exception::ClientRuntimeError& e)
{
    return e.message().contains(QLatin1String("No such file"), Qt::CaseInsensitive)
           || e.message().contains(QLatin1String("No such path"), Qt::CaseInsensitive);
}

bool saysDenied(const Exception::ClientRuntimeError& e)
{
    return e.message().contains(QLatin1String("Permission denied"), Qt::CaseInsensitive);
}

// A refused command of this user is not repeated, by the engine either.
[[noreturn]] void rethrowQuoteFailure(const Exception::ClientRuntimeError& e)
{
    if (saysDenied(e))
        throw Exception::AccessDenied(QByteArray(), e.message());
    throw e;
}

// The argument must end with a slash: "/data/a/" is cut to "/data/a" and then to "/data/", while
// "/" gives an empty string.
QString parentFolder(const QString& folderPath)
{
    const QString withoutSlash = folderPath.left(folderPath.size() - 1);
    return withoutSlash.left(withoutSlash.lastIndexOf(Slash) + 1);
}

} // namespace

QUrl StorageFtpPrivate::cacheKey(const QUrl& folder) const
{
    // Two accounts of one server may see different trees.
    QUrl key = folder;
    key.setPort(port());
    key.setUserName(userName());
    return key;
}

// The names are dropped, as the answer lies in whether the listing fails. Failures other than
// FileNotFound leave as exceptions, so false means the folder was reported missing.
bool StorageFtpPrivate::folderExists(const QUrl& folder)
{
    QByteArray names;
    try {
        dirListOnly(folder, names, QUuid());
    } catch (const Exception::FileNotFound&) {
        return false;
    }
    return true;
}

// Walks from the base downwards, one level at a time. A level in the cache is skipped; otherwise
// its parent is listed, and MKDIR is sent when the listing does not show the level either. The
// cache mutex is held for the lookup and the listing but not for MKDIR.
void StorageFtpPrivate::mkpath(const QUrl& base, const QString& path, const QString&)
{
    QString current = base.path(QUrl::FullyDecoded);
    // Leaves exactly one slash at the end: "/data" and "/data//" both become "/data/", and "/"
    // stays "/".
    while (current.endsWith(Slash))
        current.chop(1);
    current.append(Slash);
    QUrl level = base;
    const QSharedPointer<CheckFolderCache> cache = CheckFolderCache::instance();

    for (const QString& part : path.split(Slash, Qt::SkipEmptyParts)) {
        current.append(part + Slash);
        level.setPath(current, QUrl::DecodedMode);
        const QUrl key = cacheKey(level);

        QMutexLocker locker(&cache->mutex());
        // The second value of an entry marks a creation in progress. A failed creation erases its
        // entry, so presence is checked again after a pause, and this thread then tries the level
        // itself.
        for (int wait = 0; wait < CreationWaits && cache->contains(key) && cache->value(key).second; ++wait)
            cache->pause(CreationWaitMilliseconds);
        if (cache->contains(key))
            continue;

        const QString parentPath = parentFolder(current);
        QUrl parent = base;
        parent.setPath(parentPath, QUrl::DecodedMode);
        QByteArray listing;
        get(parent, listing, QUuid());
        // A listing with entries also puts the parent's other folders into the cache, which spares
        // later calls a request. A count of -1 stands for an unknown number of entries.
        if (cache->recordListing(cacheKey(parent), listing, true)) {
            const int zero = listing.indexOf('\0');
            const QString text = QString::fromUtf8(zero < 0 ? listing : listing.left(zero));
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                const FSFtpInfo info(line, parentPath);
                if (!info.isValid() || !info.isFolder())
                    continue;
                QUrl folder = parent;
                folder.setPath(info.path(), QUrl::DecodedMode);
                cache->insert(cacheKey(folder), -1, false);
            }
            if (cache->contains(key))
                continue;
        }

        // The mark must be set before the lock goes, or a second thread would find no entry and
        // send its own MKDIR.
        cache->insert(key, -1, true);
        locker.unlock();
        bool created = true;
        try {
            QByteArray output;
            quote(base, {QStringLiteral("MKDIR ") + quotedPath(current)}, output, QUuid());
        } catch (const Exception::ClientRuntimeError& e) {
            // A repeat after a lost reply, or another client, made it: that is success.
            bool exists = false;
            // The folder is looked for only after a refused command; after a connection failure,
            // for example, the error goes on at once.
            if (e.code() == CURLE_QUOTE_ERROR) {
                try {
                    exists = folderExists(level);
                } catch (const std::exception&) {
                    exists = false;
                }
            }
            if (!exists) {
                locker.relock();
                cache->erase(key);
                rethrowQuoteFailure(e);
            }
            created = false;
        } catch (...) {
            // A failed creation must not read as an existing folder later.
            locker.relock();
            cache->erase(key);
            throw;
        }
        locker.relock();
        // A folder just made goes from -1 to 0, known to be empty, so delete_() can remove it
        // without a listing. One that already existed gets -1. An entry erased while the lock was
        // free is not brought back.
        if (cache->contains(key))
            cache->insert(key, created ? cache->value(key).first + 1 : -1, false);
    }
}

// Removes the item and then climbs: for "a/b/c.txt" it sends RM, then RMDIR for "a/b/" if that is
// empty, and stops before "a/". A trailing slash is what marks the path as a folder. The mutex
// stays held during the server requests of a pass.
void StorageFtpPrivate::delete_(const QUrl& base, const QString& path)
{
    QString p = path;
    while (p.startsWith(Slash))
        p.remove(0, 1);
    if (p.isEmpty() || p == QString(Slash))
        throw Exception::InvalidRequest(QByteArray(), QStringLiteral("The storage folder itself cannot be deleted"));

    const QString basePath = base.path(QUrl::FullyDecoded);
    QUrl target = base;
    target.setPath(basePath + p, QUrl::DecodedMode);
    const QSharedPointer<CheckFolderCache> cache = CheckFolderCache::instance();

    for (bool firstPass = true;; firstPass = false) {
        const QStringList parts = p.split(Slash, Qt::SkipEmptyParts);
        const bool folder = p.endsWith(Slash);
        const QUrl removed = target;
        const QUrl removedKey = cacheKey(removed);
        QString command;

        QMutexLocker locker(&cache->mutex());
        if (!folder) {
            command = QStringLiteral("RM ") + quotedPath(target.path(QUrl::FullyDecoded));
        } else {
            bool empty = false;
            // A count of 0 is taken as empty without asking the server, an absent or negative one
            // is settled by a listing, and a positive one leaves the command empty, which ends the
            // loop.
            const int count = cache->contains(removedKey) ? cache->value(removedKey).first : -1;
            if (cache->contains(removedKey) && count == 0) {
                cache->erase(removedKey);
                empty = true;
            } else if (count < 0) {
                QByteArray names;
                try {
                    dirListOnly(target, names, QUuid());
                } catch (const Exception::FileNotFound&) {
                    // Already gone: a repeat after a lost reply, or another client.
                    cache->eraseTree(removedKey);
                    return;
                }
                empty = !cache->recordListing(removedKey, names, false);
            }
            if (empty)
                command = QStringLiteral("RMDIR ") + quotedPath(target.path(QUrl::FullyDecoded));
        }

        // The step up comes before the command is sent, so the request is addressed to the parent,
        // while removed keeps the item for the cache and the log. Cutting at the last match turns
        // "a/a/" into "a/".
        if (parts.size() >= 2) {
            p = p.left(p.lastIndexOf(parts.last()));
            target.setPath(basePath + p, QUrl::DecodedMode);
        }

        if (!command.isEmpty()) {
            try {
                QByteArray output;
                quote(target, {command}, output, QUuid());
            } catch (const Exception::ClientRuntimeError& e) {
                if (e.code() != CURLE_QUOTE_ERROR)
                    throw;
                // An item already missing counts as deleted: the cache is updated and the climb
                // goes on.
                if (!saysMissing(e)) {
                    // Folders above the item are only tidied: a refusal there is no failure.
                    if (!firstPass) {
                        NrqDebug("NRC").infoH() << "Folder left in place:" << removed.path(QUrl::FullyDecoded)
                                                << e.message();
                        cache->erase(removedKey);
                        return;
                    }
                    if (folder && !saysDenied(e)) {
                        // Not empty after all: deleting a folder with entries does nothing.
                        NrqDebug("NRC").infoH() << "Folder not removed:" << removed.path(QUrl::FullyDecoded)
                                                << e.message();
                        cache->erase(removedKey);
                        return;
                    }
                    rethrowQuoteFailure(e);
                }
            }
            if (folder)
                cache->eraseTree(removedKey);
            const QUrl parentKey = cacheKey(target);
            // A count of 1 drops to 0, which lets the next pass remove the parent without listing
            // it; 0 and -1 stay as they are.
            if (cache->contains(parentKey) && cache->value(parentKey).first > 0)
                cache->insert(parentKey, cache->value(parentKey).first - 1, cache->value(parentKey).second);
        }
        // The first level below the base is only removed when it is the item itself.
        if (command.isEmpty() || p.split(Slash, Qt::SkipEmptyParts).size() < 2)
            return;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
