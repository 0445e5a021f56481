/*
 * Turns the raw bytes of a login reply into text and then into a storage URL, cutting at a zero
 * byte before the URL is parsed.
 */
#include "Swift/swiftauthreply.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace SwiftAuthReply {

QString text(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

QUrl urlWithSlash(const QString& text)
{
    if (text.isEmpty())
        return QUrl();
    return QUrl(text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/'), QUrl::TolerantMode);
}

QUrl storageUrl(const QByteArray& headerValue)
{
    return urlWithSlash(text(headerValue));
}

} // namespace SwiftAuthReply
} // namespace Api
} // namespace Cloud
} // namespace NRQ
