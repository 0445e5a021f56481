#pragma once

// Records and XML helpers shared by the storage operations of CloudAzureBlob;
// not part of the library's interface.

#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"

#include <QByteArray>
#include <QDomDocument>
#include <QJsonObject>
#include <QMap>
#include <QDomElement>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Entry of an Azure listing and the record of an Azure upload.
class ListingObjectAzureBlob : public ListingObject
{
public:
    ListingObjectAzureBlob() = default;
    ~ListingObjectAzureBlob() override = default;
};

/// A block of an Azure block list, as this system names its blocks.
class MultipartListPartObjectAzureBlob : public MultipartListPartObject
{
public:
    MultipartListPartObjectAzureBlob() = default;
    ~MultipartListPartObjectAzureBlob() override = default;
};

/// The record every Azure upload returns: the path as given, the bytes sent and the
/// reply's "etag" when it has one.
QJsonObject uploadResultObject(const QString& path, quint64 size, const QMap<QByteArray, QByteArray>& replyHeaders);

namespace AzureXml {

/// Parses a reply that has to be well-formed (no namespace processing). Otherwise writes
/// "error on result content format:" with the parser's message, then the reply at infoH
/// level, and throws InvalidData carrying the reply.
QDomDocument requireDocument(const QByteArray& body);

/// The value of the first child node of the first child element with that name; empty
/// when either is missing.
QString childText(const QDomElement& parent, const QString& name);

} // namespace AzureXml

} // namespace Api
} // namespace Cloud
} // namespace NRQ
