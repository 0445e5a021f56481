// Swift authentication version 1: user and key in request headers, token and storage
// URL in the reply headers.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/autorizationresult.h"
#include "Swift/swiftauthreply.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

// Returns the cached token while it is usable; otherwise logs in and stores token, expiry and
// storage URL for the requests that follow.
QByteArray CloudOpenStackPrivate::authTokenV1()
{
    if (tokenUsable())
        return m_token;

    Headers headers;
    headers.insert(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    headers.insert(QByteArrayLiteral("X-Auth-User"), m_username);
    headers.insert(QByteArrayLiteral("X-Auth-Key"), m_apiKey);
    QByteArray body;
    try {
        // Calls the plain HTTP verb directly: going through withFreshToken would ask for a token
        // and end up here again.
        const Reply reply = CloudHttpPrivate::get(authUrl(), headers, body, QUuid());
        const Headers& answer = reply.second;
        if (answer.contains("x-auth-token"))
            m_token = answer.value("x-auth-token");
        else if (answer.contains("x-storage-token"))
            m_token = answer.value("x-storage-token");
        else
            m_token = answer.value("x-subject-token");

        // Lifetime in seconds, one day unless the reply gives a readable number; "3600" makes the
        // token expire an hour from now.
        qint64 lifetime = 86400;
        if (answer.contains("x-auth-token-expires")) {
            bool ok = false;
            const qint64 seconds = answer.value("x-auth-token-expires").toLongLong(&ok, 10);
            if (ok)
                lifetime = seconds;
        }
        m_tokenExpires = now().addSecs(lifetime);
        m_storageUrl = SwiftAuthReply::storageUrl(answer.value("x-storage-url"));
    } catch (const Exception::AutorizationResult& result) {
        // A login answered with 204 arrives as this exception, thrown by exceptionNoContent, and
        // carries the same two values.
        m_storageUrl = result.endpoint();
        m_token = result.token();
    }

    // Covers both ways out of the try block, as either can yield an empty token or address.
    if (m_token.isEmpty() || m_storageUrl.isEmpty()) {
        const QString message =
            QObject::tr("OpenStack Auth V1, don't init AuthToken or RequestEnpoint, please check config");
        NrqDebug("NRC").error() << message;
        throw Exception::InvalidAutorizationAccount(QByteArray(), message);
    }
    requireSecureStorage(m_storageUrl, "x-storage-url");
    return m_token;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
