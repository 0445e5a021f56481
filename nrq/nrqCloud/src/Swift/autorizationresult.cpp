/*
 * Hands a successful login reply to a catcher as an exception: the constructor extracts token and
 * endpoint once, and the accessors return references valid while the exception lives.
 */
#include "Swift/autorizationresult.h"

#include "Swift/swiftauthreply.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

AutorizationResult::AutorizationResult(const QMap<QByteArray, QByteArray>& responseHeaders)
    : Operation(204, QByteArray(), QObject::tr("OpenStack autorization result"), false)
{
    // Presence decides, not content: an empty x-subject-token still wins over x-auth-token.
    if (responseHeaders.contains("x-subject-token"))
        m_token = responseHeaders.value("x-subject-token");
    else
        m_token = responseHeaders.value("x-auth-token");
    m_endpoint = SwiftAuthReply::storageUrl(responseHeaders.value("x-storage-url"));
}

AutorizationResult::~AutorizationResult() = default;

const QByteArray& AutorizationResult::token() const
{
    return m_token;
}

const QUrl& AutorizationResult::endpoint() const
{
    return m_endpoint;
}

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
