// Percent-encoding, the signature dispatcher, the link entry and AWS Signature Version 4.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/bodydigest.h"
#include "Foundation/Utility/uriencoding.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const char Aws4Algorithm[] = "AWS4-HMAC-SHA256";
const char Aws4Service[] = "s3";
const char Aws4Terminator[] = "aws4_request";
const char ContentSha256[] = "x-amz-content-sha256";

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray sha256Hex(const QByteArray& data)
{
    return Utility::BodyDigest::hash(data, Utility::BodyDigest::Sha256).toHex();
}

// Signature dates never follow the system locale.
QString scopeDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("yyyyMMdd"));
}

QString basicTimeStamp(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// The headers as signed: lower-case names in ascending order, values trimmed with inner
// runs of white space folded to one blank; names that differ only in case are one
// entry with the values joined by ",".
QMap<QByteArray, QByteArray> canonicalHeaders(const CloudAmazonS3LikePrivate::Headers& headers,
                                              bool presign)
{
    QMap<QByteArray, QByteArray> result;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().trimmed().toLower();
        if (presign && name == ContentSha256)
            continue;
        const QByteArray value = it.value().simplified();
        auto existing = result.find(name);
        if (existing == result.end())
            result.insert(name, value);
        else
            existing.value() += ',' + value;
    }
    return result;
}

QByteArray signedHeaderNames(const CloudAmazonS3LikePrivate::Headers& headers, bool presign)
{
    return canonicalHeaders(headers, presign).keys().join(';');
}

// The query as signed: names and values encoded, ordered by encoded name, then value.
QString canonicalQuery(const QUrlQuery& query)
{
    QVector<QPair<QString, QString>> items;
    const auto plain = query.queryItems(QUrl::FullyDecoded);
    items.reserve(plain.size());
    for (const auto& item : plain)
        items.append(qMakePair(CloudAmazonS3LikePrivate::uriEncode(item.first, true),
                               CloudAmazonS3LikePrivate::uriEncode(item.second, true)));
    std::sort(items.begin(), items.end());
    QStringList texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts << item.first + QLatin1Char('=') + item.second;
    return texts.join(QLatin1Char('&'));
}

// The payload hash of a request body; a one-way body is not read for it.
QByteArray payloadHash(QIODevice* device, qint64 size)
{
    Utility::BodyDigest digest(Utility::BodyDigest::Sha256);
    if (size != 0 && !digestRequestBody(device, size, digest))
        return CloudAmazonS3LikePrivate::UnsignedPayload;
    return digest.result(Utility::BodyDigest::Sha256).toHex();
}

// The authorization value without its secrets, for the log.
QByteArray maskedAuthorization(const QByteArray& value)
{
    QByteArray masked = value;
    const int credential = masked.indexOf("Credential=");
    if (credential >= 0) {
        const int start = credential + int(qstrlen("Credential="));
        const int end = masked.indexOf('/', start);
        if (end > start)
            masked.replace(start, end - start, "***");
    }
    const int signature = masked.indexOf("Signature=");
    if (signature >= 0)
        masked = masked.left(signature + int(qstrlen("Signature="))) + "***";
    return masked;
}

} // namespace

bool digestRequestBody(QIODevice* device, qint64 size, Utility::BodyDigest& digest)
{
    if (!device || size == 0)
        return true;
    switch (digest.addDevice(*device, size)) {
    case Utility::BodyDigest::DeviceRead::Complete:
        return true;
    case Utility::BodyDigest::DeviceRead::OneWay:
        return false;
    case Utility::BodyDigest::DeviceRead::Short:
        NrqDebug("NRC").error() << "Upload source holds fewer bytes than announced:" << size;
        throw Exception::InvalidArgument(
            QByteArray(), QObject::tr("The upload source holds fewer bytes than announced"),
            QStringLiteral("size"));
    case Utility::BodyDigest::DeviceRead::NotRewound:
        break;
    }
    throw Exception::InvalidArgument(
        QByteArray(), QObject::tr("The upload source cannot be read again from its start"),
        QStringLiteral("device"));
}

QString CloudAmazonS3LikePrivate::uriEncode(const QString& text, bool encodeSlash)
{
    return QString::fromLatin1(Utility::uriEncode(text, encodeSlash));
}

QString CloudAmazonS3LikePrivate::queryText(const QString& plain)
{
    return QString(plain).replace(QLatin1Char('%'), QLatin1String("%25"));
}

QUrlQuery CloudAmazonS3LikePrivate::urlQueryEncode(const QUrlQuery& query, bool encodeSlash)
{
    QStringList items;
    const auto plain = query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : plain) {
        const QString value = uriEncode(item.second, encodeSlash);
        items << (value.isEmpty() ? uriEncode(item.first, encodeSlash)
                                  : uriEncode(item.first, encodeSlash) + QLatin1Char('=') + value);
    }
    // Built from text so that an empty value is written as the name alone.
    QUrlQuery result;
    result.setQuery(items.join(QLatin1Char('&')));
    return result;
}

CloudAmazonS3LikePrivate::SignedRequest
CloudAmazonS3LikePrivate::signature(RequestType type, const QString& container, QString path,
                                    const QUrlQuery& query, Headers& headers, bool useRegion,
                                    QSharedPointer<QIODevice> body, qint64 size)
{
    switch (m_signature) {
    case Info::AmazonS3Like::V4:
        return signatureAws4(type, requestEndpoint(container, useRegion), container, path, query,
                             headers, useRegion, body, size);
    case Info::AmazonS3Like::V2:
        return signatureAws2(type, requestEndpoint(container, useRegion), container, path, query,
                             headers);
    }
    return SignedRequest();
}

QString CloudAmazonS3LikePrivate::signUrl(const QString& container, const QString& path, bool ssl,
                                          const QDateTime& expires)
{
    if (container.isEmpty() || path.isEmpty())
        return QString();
    const SigningTime scope(this);
    if (!expires.isValid() || signingTime() >= expires)
        return QString();
    switch (m_signature) {
    case Info::AmazonS3Like::V4:
        return signUrlAws4(container, path, ssl, expires);
    case Info::AmazonS3Like::V2:
        return signUrlAws2(container, path, ssl, expires);
    }
    return QString();
}

CloudAmazonS3LikePrivate::SignedRequest
CloudAmazonS3LikePrivate::signatureAws4(RequestType type, const QUrl& endpoint,
                                        const QString& container, const QString& path,
                                        const QUrlQuery& query, Headers& headers, bool useRegion,
                                        QSharedPointer<QIODevice> body, qint64 size)
{
    const SigningTime scope(this);
    // A value left from an earlier signing would be signed and then replaced.
    removeHeader(headers, QByteArrayLiteral("Authorization"));
    setHeader(headers, QByteArrayLiteral("User-Agent"), userAgent().toUtf8());
    setHeader(headers, QByteArrayLiteral("Host"), hostHeader(endpoint));

    const QString uri = (!container.isEmpty() && usePathStyle(container))
                            ? QLatin1Char('/') + container + path
                            : path;

    if (!hasHeader(headers, ContentSha256)) {
        headers[ContentSha256] = (type == PUT || type == POST) ? payloadHash(body.data(), size)
                                                               : sha256Hex(QByteArray());
    }
    if (!hasHeader(headers, QByteArrayLiteral("x-amz-date")))
        headers[QByteArrayLiteral("x-amz-date")] = basicTimeStamp(signingTime()).toLatin1();

    const QString region = useRegion ? m_region : defaultRegion();
    headers[QByteArrayLiteral("Authorization")] =
        headerAws4(type, uri, query, headers, region, container);

    return SignedRequest(urlWithPath(endpoint, uriEncode(uri, false), urlQueryEncode(query, false)),
                         headers);
}

QByteArray CloudAmazonS3LikePrivate::headerAws4(RequestType type, const QString& uri,
                                                const QUrlQuery& query, const Headers& headers,
                                                const QString& region, const QString& container)
{
    Q_UNUSED(container)
    const SigningTime scope(this);
    QByteArray value = Aws4Algorithm;
    value += " Credential=";
    value += m_accessKey;
    value += '/' + scopeDate(signingTime()).toLatin1() + '/' + region.toUtf8() + '/';
    value += "s3/aws4_request, ";
    value += "SignedHeaders=" + signedHeaderNames(headers, false);
    value += ",";
    value += "Signature=" + signatureAws4Hash(type, uri, query, headers, region, false);
    NrqDebug("NRC").debug() << "Auth Header" << maskedAuthorization(value) << "EndAuthHeader";
    return value;
}

QByteArray CloudAmazonS3LikePrivate::canonicalRequestAws4(RequestType type, const QString& uri,
                                                          const QUrlQuery& query,
                                                          const Headers& headers,
                                                          bool presign) const
{
    const QMap<QByteArray, QByteArray> signedHeaders = canonicalHeaders(headers, presign);
    QByteArray headerBlock;
    for (auto it = signedHeaders.cbegin(); it != signedHeaders.cend(); ++it)
        headerBlock += it.key() + ':' + it.value() + '\n';

    QByteArray canonical;
    canonical += requestType2String(type).toUtf8() + '\n';
    canonical += uriEncode(uri, false).toUtf8() + '\n';
    canonical += canonicalQuery(query).toUtf8() + '\n';
    canonical += headerBlock + '\n';
    canonical += signedHeaders.keys().join(';') + '\n';
    canonical += presign ? UnsignedPayload : signedHeaders.value(ContentSha256);
    return canonical;
}

QByteArray CloudAmazonS3LikePrivate::string2signAws4(RequestType type, const QString& uri,
                                                     const QUrlQuery& query,
                                                     const Headers& headers, const QString& region,
                                                     bool presign) const
{
    const SigningTime scope(this);
    const QByteArray canonical = canonicalRequestAws4(type, uri, query, headers, presign);
    const QString timeStamp =
        presign ? query.queryItemValue(QStringLiteral("X-Amz-Date"), QUrl::FullyDecoded)
                : QString::fromUtf8(headerValue(headers, QByteArrayLiteral("x-amz-date")).simplified());
    QByteArray result = Aws4Algorithm;
    result += '\n' + timeStamp.toUtf8() + '\n';
    result += scopeDate(signingTime()).toLatin1() + '/' + region.toUtf8() + "/s3/aws4_request\n";
    result += sha256Hex(canonical);

    // Header values (an encryption key, a session token) and link credentials are masked.
    if (nrqLogDebug().isDebugEnabled()) {
        NrqDebug("NRC").debug() << "CanonicalReq:" << maskAccessKey(LogMask::trace(canonical).toUtf8())
                                << "EndCanonicalReq";
        NrqDebug("NRC").debug() << "StringToSign:" << QString::fromUtf8(result) << "EndStringToSign";
    }
    return result;
}

QByteArray CloudAmazonS3LikePrivate::signatureAws4Hash(RequestType type, const QString& uri,
                                                       const QUrlQuery& query,
                                                       const Headers& headers,
                                                       const QString& region, bool presign) const
{
    const SigningTime scope(this);
    const QByteArray kDate = hmacSha256("AWS4" + m_secretKey, scopeDate(signingTime()).toLatin1());
    const QByteArray kRegion = hmacSha256(kDate, region.toUtf8());
    const QByteArray kService = hmacSha256(kRegion, Aws4Service);
    const QByteArray kSigning = hmacSha256(kService, Aws4Terminator);
    return hmacSha256(kSigning, string2signAws4(type, uri, query, headers, region, presign)).toHex();
}

QUrlQuery CloudAmazonS3LikePrivate::queryAws4ForSignUrl(const QDateTime& expires,
                                                        const Headers& headers) const
{
    const SigningTime scope(this);
    const QDateTime now = signingTime();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("X-Amz-Algorithm"), QString::fromLatin1(Aws4Algorithm));
    query.addQueryItem(QStringLiteral("X-Amz-Credential"),
                       QStringLiteral("%1/%2/%3/s3/aws4_request")
                           .arg(QString::fromUtf8(m_accessKey), scopeDate(now), m_region));
    query.addQueryItem(QStringLiteral("X-Amz-Date"), basicTimeStamp(now));
    query.addQueryItem(QStringLiteral("X-Amz-Expires"),
                       QString::number(now.msecsTo(expires) / 1000));
    query.addQueryItem(QStringLiteral("X-Amz-SignedHeaders"),
                       QString::fromUtf8(signedHeaderNames(headers, true)));
    return query;
}

QString CloudAmazonS3LikePrivate::signUrlAws4(const QString& container, const QString& path,
                                              bool ssl, const QDateTime& expires)
{
    const SigningTime scope(this);
    // Services refuse version-4 links valid for longer than a week.
    const qint64 seconds = signingTime().msecsTo(expires) / 1000;
    if (seconds > MaxAws4LinkSeconds) {
        NrqDebug("NRC").warning() << "Signed link expiry too far ahead, seconds:" << seconds;
        return QString();
    }
    // X-Amz-Expires counts whole seconds: 0 would make a link that has expired already.
    if (seconds < 1) {
        NrqDebug("NRC").warning() << "Signed link expiry less than a second ahead";
        return QString();
    }
    const QUrl endpoint = requestEndpoint(container, true);
    QUrl link;
    link.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    link.setHost(endpoint.host(QUrl::FullyDecoded));
    link.setPort(endpoint.port());
    // Signed as a client sends it for this link: the port unless it is the scheme's own.
    Headers headers;
    headers[QByteArrayLiteral("Host")] = hostHeader(link);

    // The path follows the addressing of the link's host.
    const QString uri = usePathStyle(container) ? QLatin1Char('/') + container + path : path;

    QUrlQuery query = queryAws4ForSignUrl(expires, headers);
    const QByteArray signature = signatureAws4Hash(GET, uri, query, headers, m_region, true);
    query.addQueryItem(QStringLiteral("X-Amz-Signature"), QString::fromLatin1(signature));

    // Values encoded as in requests ("/" kept), so no server reads a "+" of a key as a blank.
    return urlWithPath(link, uriEncode(uri, false), urlQueryEncode(query, false))
        .toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
