// Installed-application authorization: the user's one-time code is traded once for a
// refresh token (shared by every connection of the account), the refresh token for
// access tokens, and each new access token is checked before it is used.

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Google/googlerefreshtokens.h"
#include "Google/googlestoragesettings.h"
#include "Google/googletokenreply.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// OAuth2 requires the redirect_uri sent with the code to equal the one used when the user granted
// access, so this value must change together with that request.
const QByteArray OutOfBandRedirect = QByteArrayLiteral("urn:ietf:wg:oauth:2.0:oob");

// Only the value goes through formValue. The name is written as it is and must hold no form
// separator such as "&" or "=".
QByteArray field(const char* name, const QByteArray& value)
{
    return QByteArray(name) + '=' + GoogleTokenReply::formValue(value);
}

} // namespace

// The renewal is passed as a callback, and bearerToken decides whether to run it. When it runs,
// updateInstallApplicationToken first makes sure of a refresh token, which may lead through
// initRefreshTokenInstalledApplication to exchangeInitCode.
QByteArray CloudGoogleStoragePrivate::accessTokenInstallApplicationAutorization()
{
    if (m_authorizationType != InstalledApplication)
        return QByteArray();
    return bearerToken([this] { updateInstallApplicationToken(); });
}

// Returns the refresh token without storing it; the caller does that. A refused request, or an
// answer without a token, leaves as InvalidAutorizationAccount, so callers handle one type.
QByteArray CloudGoogleStoragePrivate::exchangeInitCode()
{
    const GoogleStorageSettings& settings = GoogleStorageSettings::instance();
    try {
        const QByteArray form = field("code", m_initCode) + '&' + field("client_id", settings.clientId()) + '&'
                                + field("client_secret", settings.clientSecret()) + '&'
                                + field("redirect_uri", OutOfBandRedirect) + '&'
                                + field("grant_type", "authorization_code");
        const Reply reply = postTokenForm(settings.tokenEndpoint(), form);
        const QJsonObject answer = GoogleTokenReply::parse(
            reply.first, "Error on init install application refresh token, parce json error:");
        const QByteArray token = answer.value(QStringLiteral("refresh_token")).toString().toUtf8();
        // An empty token would be shared by every connection of the account and refused by each.
        if (token.isEmpty())
            throw Exception::InvalidAutorizationAccount(
                reply.first, QCoreApplication::translate("QObject", "The authorization code gave no refresh token"));
        // Only the label is logged; the token itself stays out of the log.
        NrqDebug("NRC").debug() << "RefreshToken:";
        return token;
    } catch (const Exception::InvalidAutorizationAccount&) {
        // Passes on the refusal thrown above with its own text.
        throw;
    } catch (const Exception::Operation& error) {
        NrqDebug("NRC").error() << "Error on init application refresh token!";
        throw Exception::InvalidAutorizationAccount(error.data(), error.message());
    }
}

void CloudGoogleStoragePrivate::initRefreshTokenInstalledApplication()
{
    // The exchange runs only if obtain asks for it. When it throws, the assignment does not happen
    // and m_refreshToken stays as it was, so a later renewal that finds it empty tries again.
    m_refreshToken =
        GoogleRefreshTokens::instance().obtain(m_accountId, m_initCode, [this] { return exchangeInitCode(); });
}

// The order matters: the refresh token must exist before the form is built, and the check at the
// end needs the new access token.
void CloudGoogleStoragePrivate::updateInstallApplicationToken()
{
    if (m_refreshToken.isEmpty())
        initRefreshTokenInstalledApplication();

    const GoogleStorageSettings& settings = GoogleStorageSettings::instance();
    try {
        const QByteArray form = field("client_id", settings.clientId()) + '&'
                                + field("client_secret", settings.clientSecret()) + '&'
                                + field("refresh_token", m_refreshToken) + '&' + field("grant_type", "refresh_token");
        const Reply reply = postTokenForm(settings.refreshEndpoint(), form);
        NrqDebug("NRC").debug() << "data:" << LogMask::body(reply.first);
        NrqDebug("NRC").debug() << "header:" << GoogleTokenReply::headersForLog(reply.second);

        const QJsonObject answer =
            GoogleTokenReply::parse(reply.first, "Error on update session token, parce json error:");
        m_accessToken = answer.value(QStringLiteral("access_token")).toString().toUtf8();
        // The lifetime counts from now(), so a replaced clock governs it: expires_in 3600 received
        // at 12:00:00 gives 13:00:00. Going through QVariant accepts the number as JSON text too;
        // a missing value counts as 0 and the token is due at once.
        m_accessTokenExpiry = now().addSecs(answer.value(QStringLiteral("expires_in")).toVariant().toLongLong());

        // The token travels in the form body, never in a URL that a log or a proxy keeps.
        postTokenForm(settings.tokenInfoEndpoint(), field("access_token", m_accessToken));
    } catch (const Exception::InvalidAutorizationAccount&) {
        throw;
    } catch (const Exception::Operation& error) {
        // The details are logged here, the body masked, before the error is turned into the
        // account exception that callers expect. It keeps the original data and message.
        NrqDebug("NRC").error() << error.message();
        NrqDebug("NRC").error() << LogMask::body(error.data());
        NrqDebug("NRC").error() << "Error on update session access token!";
        throw Exception::InvalidAutorizationAccount(error.data(), error.message());
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
