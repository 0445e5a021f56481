#pragma once

// The listing record of the Google connection and the record its uploads return; not
// part of the library's interface.

#include "Foundation/Records/listingobject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Entry of a Google listing and the record of a Google upload.
class ListingObjectGoogle : public ListingObject
{
public:
    ListingObjectGoogle() = default;
    ~ListingObjectGoogle() override = default;
};

/// The record every Google upload returns: the path as given, the bytes sent and the
/// reply's "etag" (empty when it has none).
QJsonObject uploadResultObject(const QString& path, qint64 size, const QMap<QByteArray, QByteArray>& replyHeaders);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
