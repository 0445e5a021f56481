/*
 * Implements the exceptions for B2's 401, 429 and 503 replies, each fixing its status in the base
 * class and keeping one extra detail for the code that decides about a repeat: the error code or
 * the requested wait.
 */
#include "B2/b2exceptions.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {
namespace BackBlaze {

UnAuthorized::UnAuthorized(const QByteArray& data, const QString& message, const QString& reason)
    : Operation(401, data, message, false)
    , m_reason(reason)
{
}

UnAuthorized::~UnAuthorized() = default;

const QString& UnAuthorized::reason() const
{
    return m_reason;
}

bool UnAuthorized::isRestrictedKey() const
{
    return m_reason == QLatin1String("unauthorized");
}

// A 401 whose body could not be read has an empty reason, so both this and isRestrictedKey are
// false for it.
bool UnAuthorized::needsNewToken() const
{
    return m_reason == QLatin1String("expired_auth_token") || m_reason == QLatin1String("bad_auth_token");
}

TooManyRequests::TooManyRequests(const QByteArray& data, const QString& message, qint64 retryAfterMs)
    : Operation(429, data, message, false)
    , m_retryAfterMs(retryAfterMs)
{
}

TooManyRequests::~TooManyRequests() = default;

qint64 TooManyRequests::retryAfterMs() const
{
    return m_retryAfterMs;
}

ServiceUnavailable::ServiceUnavailable(const QByteArray& data, const QString& message, qint64 retryAfterMs)
    : Operation(503, data, message, false)
    , m_retryAfterMs(retryAfterMs)
{
}

ServiceUnavailable::~ServiceUnavailable() = default;

qint64 ServiceUnavailable::retryAfterMs() const
{
    return m_retryAfterMs;
}

} // namespace BackBlaze
} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
