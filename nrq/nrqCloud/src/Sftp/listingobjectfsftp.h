#pragma once

#include "Foundation/Records/listingobject.h"

#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

class FSFtpInfo;

/// The listing record of an SFTP entry, named relative to the storage root.
class ListingObjectFSFtp : public ListingObject
{
public:
    /// Named by the entry's path without the base URL's path and one leading "/".
    ListingObjectFSFtp(const FSFtpInfo& info, const QUrl& base);
    /// Named by the text of the URL.
    ListingObjectFSFtp(const QUrl& url, quint64 size, const QDateTime& lastModified, bool isFolder);
    ~ListingObjectFSFtp() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
