// How every Google request is authorized: the GOOG1 HMAC-SHA1 signature of the access
// and secret key, or the bearer token of the token types; and how its URL is formed.

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Utility/uriencoding.h"
#include "Google/googleheaders.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QVector>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool keptInResource(uint c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~' || c == ':' || c == '/';
}

const QByteArray GoogPrefix = QByteArrayLiteral("x-goog-");

} // namespace

QByteArray CloudGoogleStoragePrivate::encodeResource(const QString& resource)
{
    QByteArray encoded;
    encoded.reserve(resource.size() * 3);
    // toUcs4 joins surrogate pairs, so a character beyond the BMP is encoded whole.
    const QVector<uint> codePoints = resource.toUcs4();
    for (const uint c : codePoints) {
        if (keptInResource(c))
            encoded += static_cast<char>(c);
        else
            encoded += Utility::percentEncodedUtf8(c);
    }
    return encoded;
}

QByteArray CloudGoogleStoragePrivate::httpDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

CloudGoogleStoragePrivate::SignedRequest CloudGoogleStoragePrivate::signature(RequestType type,
                                                                              const QString& container, QString path,
                                                                              const QUrlQuery& query, Headers& headers)
{
    const QDateTime time = now();
    headers.insert(GoogleHeader::ApiVersion, QByteArrayLiteral("1"));
    if (!headers.contains(GoogleHeader::ContentType))
        headers.insert(GoogleHeader::ContentType, GoogleHeader::FormContentType);

    const QString resource = container.isEmpty() ? path : QLatin1Char('/') + container + path;
    const QByteArray encoded = encodeResource(resource);
    if (m_authorizationType == AccessAndSecretKey) {
        const QByteArray signatureValue =
            accessAndSecretKeyAutorization(type, headers, QString::fromLatin1(encoded), QByteArray(), time);
        headers.insert(GoogleHeader::Authorization, "GOOG1 " + m_accessKey + ':' + signatureValue);
    } else {
        setAuthorizationHeader(container, headers);
    }
    headers.insert(GoogleHeader::Date, httpDate(time));

    // The path is set, not resolved: resolution would fold "." and ".." segments of an
    // object name into another object's path, which a bearer token does not guard.
    QUrl url = endpoint();
    url.setPath(QString::fromLatin1(encoded), QUrl::TolerantMode);
    url.setQuery(query);
    return SignedRequest(url, headers);
}

QByteArray CloudGoogleStoragePrivate::stringToSign(RequestType type, const Headers& headers, const QString& resource,
                                                   const QByteArray& contentMd5, const QDateTime& time) const
{
    QByteArray text = requestType2String(type).toLatin1() + '\n';
    text += contentMd5 + '\n';
    text += headers.value(GoogleHeader::ContentType) + '\n';
    text += httpDate(time) + '\n';

    // The service signs every x-goog- header by its lower-case name, whatever case was sent.
    QList<QPair<QByteArray, QByteArray>> extension;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toLower();
        if (name.startsWith(GoogPrefix))
            extension.append(qMakePair(name, it.value()));
    }
    std::stable_sort(extension.begin(), extension.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& header : qAsConst(extension))
        text += header.first + ':' + header.second + '\n';

    text += resource.toUtf8();
    return text;
}

QByteArray CloudGoogleStoragePrivate::accessAndSecretKeyAutorization(RequestType type, const Headers& headers,
                                                                     const QString& resource,
                                                                     const QByteArray& contentMd5,
                                                                     const QDateTime& time) const
{
    if (m_authorizationType != AccessAndSecretKey)
        return QByteArray();
    const QByteArray text = stringToSign(type, headers, resource, contentMd5, time);
    NrqDebug("NRC").debug() << "signature:\n" << text << "\nend signature";
    return QMessageAuthenticationCode::hash(text, m_secretKey, QCryptographicHash::Sha1).toBase64();
}

void CloudGoogleStoragePrivate::setAuthorizationHeader(const QString& container, Headers& headers)
{
    Q_UNUSED(container)
    switch (m_authorizationType) {
    case ServiceAccount:
        headers.insert(GoogleHeader::Authorization, accessTokenServiceAutorization());
        headers.insert(GoogleHeader::ProjectId, m_projectId);
        break;
    case InstalledApplication:
        headers.insert(GoogleHeader::Authorization, accessTokenInstallApplicationAutorization());
        headers.insert(GoogleHeader::ProjectId, m_projectId);
        break;
    default:
        break;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
