// Signed GET links to one object (query-string authentication): HMAC-SHA1 with the
// secret key, or RSA-SHA256 with the service account's key. Computed locally.

#include "Google/cloudgooglestorageprivate.h"

#include "Google/googlersasigner.h"
#include "Google/googlestoragesettings.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

QString encodedValue(const QByteArray& value)
{
    return QString::fromLatin1(value.toPercentEncoding());
}

} // namespace

QString CloudGoogleStoragePrivate::signUrl(const QString& container, const QString& path, bool ssl,
                                           const QDateTime& expires)
{
    if (container.isEmpty() || path.isEmpty())
        return QString();
    if (!(now() < expires.toUTC()))
        return QString();

    const qint64 expiry = expires.toMSecsSinceEpoch() / 1000;
    const QString resource = QLatin1Char('/') + container + path;
    const QByteArray text = "GET\n\n\n" + QByteArray::number(expiry) + '\n' + resource.toUtf8();
    NrqDebug("NRC").debug() << "begin of string to sign";
    NrqDebug("NRC").debug() << text;
    NrqDebug("NRC").debug() << "end of string to sign";

    QByteArray signer;
    QByteArray signature;
    switch (m_authorizationType) {
    case ServiceAccount:
        signer = m_serviceAccount;
        signature = signRsaSha256(text, m_privateKey, GoogleStorageSettings::instance().keyFilePassword());
        break;
    case AccessAndSecretKey:
        signer = m_accessKey;
        signature = QMessageAuthenticationCode::hash(text, m_secretKey, QCryptographicHash::Sha1);
        break;
    default:
        // Installed applications hold no key to sign with.
        return QString();
    }
    // A link without a signature would only be refused when someone opens it.
    if (signature.isEmpty())
        return QString();

    const QUrl& service = endpoint();
    QUrl url;
    url.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(service.host());
    // The endpoint's port belongs to its own scheme; another scheme takes its default.
    if (service.port() != -1 && service.scheme() == url.scheme())
        url.setPort(service.port());
    url.setPath(resource, QUrl::DecodedMode);
    url.setQuery(QStringLiteral("GoogleAccessId=") + encodedValue(signer) + QStringLiteral("&Expires=")
                     + QString::number(expiry) + QStringLiteral("&Signature=")
                     + encodedValue(signature.toBase64()),
                 QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
