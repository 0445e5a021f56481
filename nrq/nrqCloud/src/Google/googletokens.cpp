// What both OAuth2 flows share: the renewal rule of the access token and the form
// requests to the provider's OAuth2 endpoints.

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clienthttp.h"
#include "Google/googleheaders.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// A token with fewer seconds of life than this is renewed before a request.
constexpr int RenewBeforeSeconds = 300;

bool isDue(const QDateTime& expiry, const QDateTime& now)
{
    return expiry.isNull() || expiry.addSecs(-RenewBeforeSeconds) < now;
}

// Puts the client's verification state back however the request ends.
class VerifiedForThisCall
{
public:
    explicit VerifiedForThisCall(ClientHttp& client)
        : m_client(client)
        , m_state(client.sslVerifyState())
    {
        // Credentials go to these endpoints: the server is checked even where the process turned checks off.
        if (m_state == ClientHttp::VerifyNone)
            m_client.setSslVerifyState(ClientHttp::VerifyPeer);
    }
    ~VerifiedForThisCall() { m_client.setSslVerifyState(m_state); }
    VerifiedForThisCall(const VerifiedForThisCall&) = delete;
    VerifiedForThisCall& operator=(const VerifiedForThisCall&) = delete;

private:
    ClientHttp& m_client;
    ClientHttp::SslVerifyPeerState m_state;
};

} // namespace

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::postTokenForm(const QUrl& url, const QByteArray& form)
{
    const VerifiedForThisCall verified(client());
    Headers headers;
    headers.insert(GoogleHeader::ContentType, GoogleHeader::FormContentType);
    return CloudHttpPrivate::post(url, headers, form, QUuid());
}

QByteArray CloudGoogleStoragePrivate::bearerToken(const std::function<void()>& renew)
{
    if (isDue(m_accessTokenExpiry, now())) {
        renew();
        if (isDue(m_accessTokenExpiry, now())) {
            NrqDebug("NRC").error() << "Error on update session access token!";
            throw Exception::InvalidAutorizationAccount(
                QByteArray(), QCoreApplication::translate("QObject", "Error on update session access token!"));
        }
    }
    return QByteArrayLiteral("Bearer ") + m_accessToken;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
