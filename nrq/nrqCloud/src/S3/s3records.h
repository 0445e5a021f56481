#pragma once

// Records and XML helpers shared by the storage operations of CloudAmazonS3Like;
// not part of the library's interface.

#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Foundation/Records/multipledeleteerrorobject.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Entry of an S3 listing and the record of an S3 upload.
class ListingObjectAmazon : public ListingObject
{
public:
    ListingObjectAmazon() = default;
    ~ListingObjectAmazon() override = default;
};

/// A part of an S3 multipart upload as the part listing gives it.
class MultipartListPartObjectAmazon : public MultipartListPartObject
{
public:
    MultipartListPartObjectAmazon() = default;
    ~MultipartListPartObjectAmazon() override = default;
};

/// An object that an S3 batch delete left in place.
class AmazonS3MultipleDeleteErrorObject : public MultipleDeleteErrorObject
{
public:
    AmazonS3MultipleDeleteErrorObject() = default;
    ~AmazonS3MultipleDeleteErrorObject() override = default;
};

namespace S3Xml {

/// Parses an S3 reply without namespace processing; false with the parser's message
/// when it is not well-formed.
bool parse(const QByteArray& body, QDomDocument& document, QString& errorMessage);

/// Parses an S3 reply that has to be well-formed. Otherwise writes the warning text
/// followed by the parser's message, then the reply at infoH level (after bodyLabel
/// when given), both under "NRC", and throws InvalidData carrying the reply.
QDomDocument requireDocument(const QByteArray& body, const char* warning,
                             const char* bodyLabel = nullptr);

/// The value of the first child node of the first child element with that name; empty
/// when either is missing.
QString childText(const QDomElement& parent, const QString& name);

/// Whether the first child element with that name has a child node.
bool hasChildText(const QDomElement& parent, const QString& name);

/// The body of a bucket creation that names the bucket's region.
QByteArray createBucketBody(const QString& region);

/// Reads one entry element ("Contents" of a listing, or the completion reply of a
/// multipart upload).
ListingObjectAmazon readListingObject(const QDomElement& element);

} // namespace S3Xml

} // namespace Api
} // namespace Cloud
} // namespace NRQ
