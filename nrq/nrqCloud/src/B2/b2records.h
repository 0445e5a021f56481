#pragma once

// The B2 forms of the shared listing and part records; not part of the library's interface.

#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"

#include <QJsonObject>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A B2 file object (of a listing or an upload reply) as a listing record: name, SHA-1
/// as etag, size, upload time, folder flag ("action" "folder") and file id.
class ListingObjectBackBlaze : public ListingObject
{
public:
    explicit ListingObjectBackBlaze(const QJsonObject& file);
    ~ListingObjectBackBlaze() override;
};

/// A B2 part object (of b2_upload_part or b2_list_parts) as a part record.
class MultipartListPartObjectBackBlaze : public MultipartListPartObject
{
public:
    explicit MultipartListPartObjectBackBlaze(const QJsonObject& part);
    ~MultipartListPartObjectBackBlaze() override;
};

/// A number of a B2 reply as an unsigned 64-bit value; 0 when absent or not a number.
quint64 b2Number(const QJsonValue& value);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
