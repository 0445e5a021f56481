// The paged listing of the SFTP connection: an unfinished walk waits in the process-wide
// registry for the next page; a page whose walk is gone continues after its marker.

#include "Sftp/storagesftp.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Sftp/diriteratorcache.h"
#include "Sftp/ftpdiriterator.h"
#include "Sftp/listingobjectfsftp.h"
#include "Sftp/sftprootpath.h"
#include "Sftp/storagesftpprivate.h"

#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Api {

QJsonDocument StorageSftp::listing(const QString&, const QString& prefix, QString& marker, const QString& delimiter,
                                   ushort maxCount)
{
    const QString relativePrefix = SftpRootPath::relative(prefix);
    if (relativePrefix.isNull())
        throw Exception::InvalidRequest(
            QByteArray(), QCoreApplication::translate("QObject", "The path leaves the storage folder: %1").arg(prefix));
    const QUrl root = rootUrl();
    const QString key = FTPDirIterator::makeKey(root, relativePrefix, delimiter, marker);

    QSharedPointer<FTPDirIterator> iterator = DirIteratorCache::instance().take(key);
    if (iterator) {
        iterator->setStorageObject(m_private);
    } else {
        iterator.reset(new FTPDirIterator(m_private, root, relativePrefix, delimiter, marker));
        if (!marker.isEmpty() && !iterator->skipTo(marker)) {
            // The marker's entry is gone: the whole listing again loses nothing.
            NrqDebug("NRC").infoH() << "Listing marker not found, listing from the start:" << marker;
            iterator.reset(new FTPDirIterator(m_private, root, relativePrefix, delimiter, marker));
        }
    }

    QJsonArray records;
    int count = 0;
    while (iterator->hasNext() && count < maxCount) {
        const FSFtpInfo entry = iterator->next();
        if (!entry.isValid() || entry.isLink())
            continue;
        // A whole-tree listing names a folder only when nothing below it stands for it.
        if (entry.isFolder() && delimiter.isEmpty() && !iterator->isEmptyFolder())
            continue;
        records.append(ListingObjectFSFtp(entry, root).json());
        ++count;
    }

    if (iterator->hasNext()) {
        marker = iterator->marker();
        iterator->regenerateKey(marker);
        DirIteratorCache::instance().park(iterator);
    } else {
        marker = QString();
    }
    return QJsonDocument(records);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
