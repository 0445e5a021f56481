// SharedKey signing of Azure Blob requests: the string to sign, the authorization
// header and the request URL on the account's host.

#include "Azure/azurenameencoding.h"
#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QByteArray HeaderUserAgent("User-Agent");
const QByteArray HeaderVersion("x-ms-version");
const QByteArray HeaderDate("x-ms-date");
const QByteArray HeaderAuthorization("Authorization");
const QByteArray CanonicalPrefix("x-ms-");

// The standard headers the string to sign names, in their order.
const QList<QByteArray> SignedStandardHeaders{"Content-Encoding", "Content-Language", "Content-Length",
                                              "Content-MD5", "Content-Type"};
// Between them the date, which travels in x-ms-date; the range travels in x-ms-range.
const QList<QByteArray> SignedConditionHeaders{"If-Modified-Since", "If-Match", "If-None-Match",
                                               "If-Unmodified-Since"};

QByteArray dateText(const QDateTime& utc)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
               .toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1()
           + " GMT";
}

QString resourcePath(const QString& container, const QString& path)
{
    return container.isEmpty() ? path : QLatin1Char('/') + container + path;
}

// A line break in a header would end it and start another one of the caller's making;
// the engine would cut the value at a zero byte. Either way the request would differ
// from the one signed and meant.
void requireSingleLine(const CloudAzureBlobPrivate::Headers& headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        for (const QByteArray* text : {&it.key(), &it.value()}) {
            if (text->contains('\r') || text->contains('\n') || text->contains('\0')) {
                NrqDebug("NRC").error() << "Header refused, it holds a line break or a zero byte:"
                                        << QString::fromUtf8(it.key().left(it.key().indexOf('\0')));
                throw Exception::InvalidArgument(QByteArray(),
                                                 QObject::tr("A header value cannot hold a line break"),
                                                 QString::fromUtf8(it.key()));
            }
        }
    }
}

} // namespace

QString CloudAzureBlobPrivate::accountHost() const
{
    const QString host = endpoint().host(QUrl::FullyDecoded);
    return m_username.isEmpty() ? host : QString::fromUtf8(m_username) + QLatin1Char('.') + host;
}

QUrl CloudAzureBlobPrivate::requestUrl(const QString& encodedPath, const QUrlQuery& query) const
{
    QUrl url;
    url.setScheme(endpoint().scheme());
    url.setHost(accountHost());
    url.setPath(encodedPath, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QByteArray CloudAzureBlobPrivate::stringToSign(RequestType type, const QString& container, const QString& path,
                                               const QUrlQuery& query, const Headers& headers) const
{
    QByteArray text = requestType2String(type).toLatin1() + '\n';
    for (const QByteArray& name : SignedStandardHeaders)
        text += headers.value(name) + '\n';
    // Date and Range are never sent; a download pinned to a version sends If-Match.
    text += '\n';
    for (const QByteArray& name : SignedConditionHeaders)
        text += headers.value(name) + '\n';
    text += '\n';
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().startsWith(CanonicalPrefix))
            text += it.key() + ':' + it.value() + '\n';
    }
    text += '/' + m_username + azureEncoded(resourcePath(container, path)).toUtf8();
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items)
        text += '\n' + item.first.toUtf8() + ':' + item.second.toUtf8();
    return text;
}

QByteArray CloudAzureBlobPrivate::sign(const QByteArray& text) const
{
    return QMessageAuthenticationCode::hash(text, QByteArray::fromBase64(m_password), QCryptographicHash::Sha256)
        .toBase64();
}

QByteArray CloudAzureBlobPrivate::authHeader(const QString& unused, const QByteArray& stringToSign) const
{
    Q_UNUSED(unused)
    return "SharedKey " + m_username + ':' + sign(stringToSign);
}

CloudAzureBlobPrivate::SignedRequest CloudAzureBlobPrivate::signature(RequestType type, const QString& container,
                                                                      const QString& path, const QUrlQuery& query,
                                                                      Headers& headers)
{
    headers.insert(HeaderUserAgent, userAgent().toUtf8());
    if (!headers.contains(HeaderVersion))
        headers.insert(HeaderVersion, ServiceVersion);
    headers.insert(HeaderDate, dateText(now()));
    requireSingleLine(headers);

    const QByteArray text = stringToSign(type, container, path, query, headers);
    NrqDebug("NRC").debug() << QString::fromUtf8("String to Sign\n" + text + "\n End String to Sign");
    headers.insert(HeaderAuthorization, authHeader(QString(), text));

    return SignedRequest(requestUrl(azureEncoded(resourcePath(container, path)), query), headers);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
