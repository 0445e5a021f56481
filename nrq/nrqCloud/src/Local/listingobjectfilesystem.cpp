/*
 * Builds a listing record by setting its name, size, time and folder flag through the setters of
 * the base record, without altering the name.
 */
#include "Local/listingobjectfilesystem.h"

namespace NRQ {
namespace Cloud {
namespace Api {

ListingObjectFileSystem::~ListingObjectFileSystem() = default;

ListingObjectFileSystem makeListingObject(const QString& name, quint64 size, const QDateTime& time, bool isFolder)
{
    ListingObjectFileSystem record;
    record.setName(name);
    record.setSize(size);
    record.setLastModified(time);
    record.setIsFolder(isFolder);
    return record;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
