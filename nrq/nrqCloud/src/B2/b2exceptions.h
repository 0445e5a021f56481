#pragma once

// The three B2 replies that the B2 connection's own retry loop repeats. They carry
// no retry flag, so the request engine hands them on at once.

#include "Foundation/Exception/exception.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {
namespace BackBlaze {

/// HTTP 401: the token has expired or was refused, or the key lacks the right.
class UnAuthorized : public Operation
{
public:
    /// reason: B2's error code ("expired_auth_token", "bad_auth_token", "unauthorized").
    UnAuthorized(const QByteArray& data, const QString& message, const QString& reason = QString());
    ~UnAuthorized() override;

    const QString& reason() const;
    /// True for "unauthorized": the token is valid but the key may not do this, so a new
    /// authorization cannot help.
    bool isRestrictedKey() const;
    /// True for an expired or bad token ("expired_auth_token", "bad_auth_token"): only
    /// these are cured by a new authorization.
    bool needsNewToken() const;

private:
    QString m_reason;
};

/// HTTP 429: too many requests.
class TooManyRequests : public Operation
{
public:
    /// retryAfterMs: the reply's "Retry-After" in milliseconds, -1 when it gave none.
    TooManyRequests(const QByteArray& data, const QString& message, qint64 retryAfterMs = -1);
    ~TooManyRequests() override;

    qint64 retryAfterMs() const;

private:
    qint64 m_retryAfterMs;
};

/// HTTP 503: the service (or this upload address) is busy.
class ServiceUnavailable : public Operation
{
public:
    ServiceUnavailable(const QByteArray& data, const QString& message, qint64 retryAfterMs = -1);
    ~ServiceUnavailable() override;

    qint64 retryAfterMs() const;

private:
    qint64 m_retryAfterMs;
};

} // namespace BackBlaze
} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
