#pragma once

// Records shared by the storage operations of CloudOpenStack; not part of the library's
// interface.

#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Entry of a Swift JSON listing ("subdir" entries are folders) and the record of an upload.
class ListingObjectOpenStack : public ListingObject
{
public:
    ListingObjectOpenStack() = default;
    /// Reads one element of a container listing in JSON form.
    explicit ListingObjectOpenStack(const QJsonObject& entry);
    ~ListingObjectOpenStack() override = default;
};

/// A segment of a static large object: number, MD5 and size.
class MultipartListPartObjectOpenStack : public MultipartListPartObject
{
public:
    MultipartListPartObjectOpenStack() = default;
    explicit MultipartListPartObjectOpenStack(const QJsonObject& json)
        : MultipartListPartObject(json)
    {
    }
    ~MultipartListPartObjectOpenStack() override = default;

    /// The part tag handed to the engine: the record as indented JSON text.
    QByteArray text() const;
    /// The record of a part tag; an empty record for text that is no JSON object.
    static MultipartListPartObjectOpenStack fromText(const QByteArray& text);
};

namespace SwiftRecords {

/// The listing record of a stored object: the path as given, the size and the reply's etag.
QJsonObject uploadResult(const QString& path, qint64 size, const QMap<QByteArray, QByteArray>& responseHeaders);

} // namespace SwiftRecords

} // namespace Api
} // namespace Cloud
} // namespace NRQ
