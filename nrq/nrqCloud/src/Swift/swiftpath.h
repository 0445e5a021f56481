#pragma once

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

/// How Swift container and object names go into request URLs: encoded once, joined below
/// the storage URL without resolving "." or ".." segments, container names checked.
namespace SwiftPath {

/// Percent-encodes the UTF-8 bytes of an object path; letters, digits and
/// ! $ ' ( ) * + , - . / _ stay as they are.
QString encodeObjectPath(const QString& path);
/// A container name for a URL path: encoded like an object path ("/" never occurs).
QString encodeName(const QString& container);

/// Throws Exception::InvalidContainerName for a name holding "/" or, unless allowEmpty,
/// an empty name.
void requireContainerName(const QString& container, bool allowEmpty = false);
/// Throws Exception::InvalidObjectName for a path that names no object ("" or "/").
void requireObjectPath(const QString& path);

/// The storage URL with the encoded relative path (starting with "/") appended to its path
/// as it stands, and the query.
QUrl requestUrl(const QUrl& storageUrl, const QString& encodedRelative, const QUrlQuery& query);

/// A plain text (a prefix or a marker) as a QUrlQuery value: QUrlQuery reads "%" followed
/// by two hex digits as an escape and sends "+", which the service reads as a blank, as it is.
QString queryText(const QString& plain);

} // namespace SwiftPath

} // namespace Api
} // namespace Cloud
} // namespace NRQ
