#pragma once

// Reading the JSON replies of the provider's OAuth2 endpoints; not part of the
// library's interface.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace GoogleTokenReply {

/// The reply as a JSON object. A body that is no JSON object writes the error line
/// (label followed by the parser's text) and throws InvalidAutorizationAccount with the
/// body as data and the parser's text as message.
QJsonObject parse(const QByteArray& body, const char* label);

/// Form-encoding of one value: everything but the unreserved characters percent-encoded.
QByteArray formValue(const QByteArray& value);

/// Reply headers as "name: value" lines with credential values masked.
QString headersForLog(const QMap<QByteArray, QByteArray>& headers);

/// Base64url without padding, as JSON Web Tokens write their segments.
QByteArray base64Url(const QByteArray& data);

} // namespace GoogleTokenReply
} // namespace Api
} // namespace Cloud
} // namespace NRQ
