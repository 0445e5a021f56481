#pragma once

// Object metadata to and from B2: "X-Bz-Info-" headers of a single upload, the
// "fileInfo" of a large file, and the reply headers of a download.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A copy of the headers with the metadata headers set: permissions, real size and
/// encryption information as "X-Bz-Info-" headers, the content type as "Content-Type".
QMap<QByteArray, QByteArray> headerFromMetaData(const QMap<QByteArray, QByteArray>& headers,
                                                const QVariantMap& metadata);

/// The "fileInfo" object of a large file: the same three values under the names B2
/// returns as those headers.
QJsonObject fileInfoFromMetaData(const QVariantMap& metadata);

/// The metadata of a download: the three "X-Bz-Info-" headers under their metadata keys,
/// every other reply header under its own lower-case name.
QVariantMap metaDataFromHeaderB2(const QMap<QByteArray, QByteArray>& headers);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
