// Service-account authorization: a JSON Web Token signed with the key of the account's
// PKCS#12 key file (RS256), traded at the provider's token endpoint for an access token.

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Google/googlersasigner.h"
#include "Google/googlestoragesettings.h"
#include "Google/googletokenreply.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Read and write objects and buckets; the connection needs no control over access lists.
const QString StorageScope = QStringLiteral("https://www.googleapis.com/auth/devstorage.read_write");
const QByteArray JwtBearerGrant = QByteArrayLiteral("urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
constexpr qint64 AssertionLifeSeconds = 3600;

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray CloudGoogleStoragePrivate::accessTokenServiceAutorization()
{
    if (m_authorizationType != ServiceAccount)
        return QByteArray();
    return bearerToken([this] { updateServiceAcceseToken(); });
}

void CloudGoogleStoragePrivate::updateServiceAcceseToken()
{
    const QUrl endpoint = GoogleStorageSettings::instance().tokenEndpoint();
    try {
        const qint64 issued = now().toMSecsSinceEpoch() / 1000;
        const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("RS256")},
                                 {QStringLiteral("typ"), QStringLiteral("JWT")}};
        const QJsonObject claims{{QStringLiteral("iss"), QString::fromUtf8(m_serviceAccount)},
                                 {QStringLiteral("scope"), StorageScope},
                                 {QStringLiteral("aud"), endpoint.toString(QUrl::FullyEncoded)},
                                 {QStringLiteral("iat"), issued},
                                 {QStringLiteral("exp"), issued + AssertionLifeSeconds}};
        const QByteArray signingInput =
            GoogleTokenReply::base64Url(compactJson(header)) + '.' + GoogleTokenReply::base64Url(compactJson(claims));
        const QByteArray signature =
            signRsaSha256(signingInput, m_privateKey, GoogleStorageSettings::instance().keyFilePassword());
        // An assertion without a signature can only be refused: nothing is sent.
        if (signature.isEmpty())
            throw Exception::InvalidAutorizationAccount(
                QByteArray(), QCoreApplication::translate("QObject", "The service account key file cannot be used"));

        const QByteArray form = "assertion=" + signingInput + '.' + GoogleTokenReply::base64Url(signature)
                                + "&grant_type=" + JwtBearerGrant;
        const Reply reply = postTokenForm(endpoint, form);
        NrqDebug("NRC").debug() << "data:" << LogMask::body(reply.first);
        NrqDebug("NRC").debug() << "header:" << GoogleTokenReply::headersForLog(reply.second);

        const QJsonObject answer =
            GoogleTokenReply::parse(reply.first, "Error on update session token, parce json error:");
        m_accessToken = answer.value(QStringLiteral("access_token")).toString().toUtf8();
        m_accessTokenExpiry = now().addSecs(answer.value(QStringLiteral("expires_in")).toVariant().toLongLong());
    } catch (const Exception::Operation& error) {
        NrqDebug("NRC").error() << "Error on update session token:" << error.message();
        throw Exception::InvalidAutorizationAccount(error.data(), error.message());
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
