#include "Sftp/listingobjectfsftp.h"

#include "Sftp/fsftpinfo.h"

namespace NRQ {
namespace Cloud {
namespace Api {

ListingObjectFSFtp::ListingObjectFSFtp(const FSFtpInfo& info, const QUrl& base)
{
    QString name = info.path();
    const QString basePath = base.path(QUrl::FullyDecoded);
    if (name.startsWith(basePath)) {
        name.remove(0, basePath.size());
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
    }
    setName(name);
    setLastModified(info.lastModified());
    setSize(info.size());
    setIsFolder(info.isFolder());
}

ListingObjectFSFtp::ListingObjectFSFtp(const QUrl& url, quint64 size, const QDateTime& lastModified, bool isFolder)
{
    setName(url.toString());
    setSize(size);
    setLastModified(lastModified);
    setIsFolder(isFolder);
}

ListingObjectFSFtp::~ListingObjectFSFtp() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
