#pragma once

#include "Foundation/Records/listingobject.h"

#include <QDateTime>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The listing record of the local-folder storage: "Name", "Size", "TagLastModified" and
/// "isFolder", nothing of its own beyond them.
class ListingObjectFileSystem : public ListingObject
{
public:
    ~ListingObjectFileSystem() override;
};

/// A record named exactly as given (an object path as the caller sent it, or a listing name).
ListingObjectFileSystem makeListingObject(const QString& name, quint64 size, const QDateTime& time, bool isFolder);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
