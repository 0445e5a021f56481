#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Readers of the values that Swift and Keystone logins send back.
namespace SwiftAuthReply {

/// Bytes as UTF-8 text up to the first zero byte.
QString text(const QByteArray& bytes);
/// A storage URL from its text: "/" appended when missing, parsed tolerantly; empty text
/// gives an empty URL.
QUrl urlWithSlash(const QString& text);
/// The "x-storage-url" header value as a storage URL (empty when absent or empty).
QUrl storageUrl(const QByteArray& headerValue);

} // namespace SwiftAuthReply

} // namespace Api
} // namespace Cloud
} // namespace NRQ
