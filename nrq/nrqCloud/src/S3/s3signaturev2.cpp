// AWS Signature Version 2 for requests and links.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Query names that belong to the signed resource. "delete" and "restore" are
// signed too: services that check version 2 (as S3 itself does) expect them.
const QSet<QString>& subResources()
{
    static const QSet<QString> names{
        QStringLiteral("acl"),          QStringLiteral("delete"),
        QStringLiteral("lifecycle"),    QStringLiteral("location"),
        QStringLiteral("logging"),      QStringLiteral("notification"),
        QStringLiteral("partNumber"),   QStringLiteral("policy"),
        QStringLiteral("requestPayment"), QStringLiteral("restore"),
        QStringLiteral("torrent"),      QStringLiteral("uploadId"),
        QStringLiteral("uploads"),      QStringLiteral("versionId"),
        QStringLiteral("versioning"),   QStringLiteral("versions")};
    return names;
}

QString rfc1123(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
           + QStringLiteral(" GMT");
}

} // namespace

CloudAmazonS3LikePrivate::SignedRequest
CloudAmazonS3LikePrivate::signatureAws2(RequestType type, const QUrl& endpoint,
                                        const QString& container, const QString& path,
                                        const QUrlQuery& query, Headers& headers)
{
    const SigningTime scope(this);
    setHeader(headers, QByteArrayLiteral("User-Agent"), userAgent().toUtf8());
    if (!hasHeader(headers, QByteArrayLiteral("Host")))
        headers[QByteArrayLiteral("Host")] = hostHeader(endpoint);
    setHeader(headers, QByteArrayLiteral("x-amz-date"), rfc1123(signingTime()).toLatin1());

    // The encoded path goes below the endpoint's own path (which ends with the
    // bucket in path style), taken literally so that "." and ".." keys survive.
    QString directory = endpoint.path(QUrl::FullyEncoded);
    directory = directory.left(directory.lastIndexOf(QLatin1Char('/')) + 1);
    if (directory.isEmpty())
        directory = QStringLiteral("/");
    const QString encodedPath = uriEncode(path, false);
    const QUrl url = urlWithPath(
        endpoint, directory + (encodedPath.startsWith(QLatin1Char('/')) ? encodedPath.mid(1)
                                                                         : encodedPath),
        urlQueryEncode(query, false));

    const QString resource = container.isEmpty() ? path : QLatin1Char('/') + container + path;
    headers[QByteArrayLiteral("Authorization")] =
        headerAws2(type, resource, query, headers, QByteArray(), container);
    return SignedRequest(url, headers);
}

QByteArray CloudAmazonS3LikePrivate::headerAws2(RequestType type, const QString& resource,
                                                const QUrlQuery& query, const Headers& headers,
                                                const QByteArray& digest,
                                                const QString& container)
{
    Q_UNUSED(container)
    const QByteArray stringToSign = string2signAws2(type, resource, query, headers, digest);
    // Its x-amz- lines may carry an encryption key or a session token.
    if (nrqLogDebug().isDebugEnabled())
        NrqDebug("NRC").debug() << "String To Sign:" << LogMask::trace(stringToSign)
                                << "String To Sign: end";
    const QByteArray value = "AWS " + m_accessKey + ':' + signatureAws2Hash(stringToSign);
    NrqDebug("NRC").debug() << "Authorization:" << "AWS ***:***";
    return value;
}

QByteArray CloudAmazonS3LikePrivate::string2signAws2(RequestType type, const QString& resource,
                                                     const QUrlQuery& query,
                                                     const Headers& headers,
                                                     const QByteArray& digest) const
{
    QByteArray result = requestType2String(type).toUtf8() + '\n';
    // A request that carries Content-MD5 (the batch delete) signs it, as services check.
    if (!digest.isEmpty())
        result += digest.toBase64();
    else
        result += headerValue(headers, QByteArrayLiteral("Content-MD5")).trimmed();
    result += '\n';
    result += headerValue(headers, QByteArrayLiteral("Content-Type")).trimmed() + '\n';
    result += query.queryItemValue(QStringLiteral("Expires"), QUrl::FullyDecoded).toUtf8() + '\n';
    // x-amz- headers by lower-case name; names that differ only in case join their values.
    QMap<QByteArray, QByteArray> amzHeaders;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().trimmed().toLower();
        if (!name.startsWith("x-amz-"))
            continue;
        auto existing = amzHeaders.find(name);
        if (existing == amzHeaders.end())
            amzHeaders.insert(name, it.value().trimmed());
        else
            existing.value() += ',' + it.value().trimmed();
    }
    for (auto it = amzHeaders.cbegin(); it != amzHeaders.cend(); ++it)
        result += it.key() + ':' + it.value() + '\n';
    result += uriEncode(resource, false).toUtf8();

    // Sub-resources in ascending order of name, whatever order the caller added them in.
    auto items = query.queryItems(QUrl::FullyDecoded);
    std::stable_sort(items.begin(), items.end(),
                     [](const QPair<QString, QString>& a, const QPair<QString, QString>& b) {
                         return a.first < b.first;
                     });
    QStringList signedItems;
    for (const auto& item : items) {
        if (!subResources().contains(item.first))
            continue;
        // Values are signed as plain text: services compare the decoded value.
        signedItems << (item.second.isEmpty() ? item.first
                                              : item.first + QLatin1Char('=') + item.second);
    }
    if (!signedItems.isEmpty())
        result += '?' + signedItems.join(QLatin1Char('&')).toUtf8();
    return result;
}

QByteArray CloudAmazonS3LikePrivate::signatureAws2Hash(const QByteArray& stringToSign) const
{
    return QMessageAuthenticationCode::hash(stringToSign, m_secretKey, QCryptographicHash::Sha1)
        .toBase64();
}

QString CloudAmazonS3LikePrivate::signUrlAws2(const QString& container, const QString& path,
                                              bool ssl, const QDateTime& expires)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("AWSAccessKeyId"), QString::fromUtf8(m_accessKey));
    query.addQueryItem(QStringLiteral("Expires"),
                       QString::number(expires.toMSecsSinceEpoch() / 1000));
    const QString resource = QLatin1Char('/') + container + path;
    const QByteArray stringToSign = string2signAws2(GET, resource, query, Headers(), QByteArray());
    if (nrqLogDebug().isDebugEnabled())
        NrqDebug("NRC").debug() << "begin stringToSign" << LogMask::trace(stringToSign)
                                << "end stringToSign";
    query.addQueryItem(QStringLiteral("Signature"),
                       uriEncode(QString::fromLatin1(signatureAws2Hash(stringToSign)), true));

    const QUrl endpoint = requestEndpoint(container, true);
    QUrl link;
    link.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    link.setHost(endpoint.host(QUrl::FullyDecoded));
    link.setPort(endpoint.port());
    // The path follows the addressing of the link's host.
    const QString linkPath = usePathStyle(container) ? resource : path;
    return urlWithPath(link, uriEncode(linkPath, false), urlQueryEncode(query, true))
        .toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
