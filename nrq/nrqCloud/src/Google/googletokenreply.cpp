#include "Google/googletokenreply.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace GoogleTokenReply {

QJsonObject parse(const QByteArray& body, const char* label)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString text = error.error != QJsonParseError::NoError ? error.errorString()
                                                                     : QStringLiteral("no JSON object");
        NrqDebug("NRC").error() << label << text;
        throw Exception::InvalidAutorizationAccount(body, text);
    }
    return document.object();
}

QByteArray formValue(const QByteArray& value)
{
    // Qt keeps exactly the unreserved characters of RFC 3986 by default.
    return value.toPercentEncoding();
}

QString headersForLog(const QMap<QByteArray, QByteArray>& headers)
{
    QByteArray lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        lines += it.key() + ": " + it.value() + '\n';
    return LogMask::trace(lines.trimmed());
}

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace GoogleTokenReply
} // namespace Api
} // namespace Cloud
} // namespace NRQ
