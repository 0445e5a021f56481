#pragma once

#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/retry.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudBackBlazePrivate;

/// The loop every B2 operation runs around its requests: 503 and 429 are repeated after
/// ordinary pauses (20 s times the count), 401 after special pauses with a new account
/// authorization; everything else passes out. Two bounds keep a worker from sleeping
/// for hours: the Retry budget and a cap on the total of all pauses of one call. A
/// "Retry-After" of the reply lengthens a pause; one that does not fit under the cap
/// ends the call at once. A 401 that says the key may not do this ("unauthorized") is
/// a PermissionError at once, since a new authorization cannot help.
class B2RetryLoop
{
public:
    using Sleep = std::function<void(quint32 milliseconds)>;

    static constexpr quint32 PauseUnitMs = 20000;
    static constexpr quint64 MaxTotalPauseMs = 600000;

    /// permission: the kind reported when B2 says the key lacks the right.
    B2RetryLoop(CloudBackBlazePrivate& d, Exception::PermissionError::Type permission);

    /// 503 takes a special pause and then this step instead of an ordinary pause.
    B2RetryLoop& onUnavailable(std::function<void()> renew);
    /// A step after a 401 has dropped the account token.
    B2RetryLoop& onUnauthorized(std::function<void()> renew);
    /// A step before every repeated pass (for example rewinding a device).
    B2RetryLoop& beforeRepeat(std::function<void()> step);
    /// The upload whose requests the loop repeats: once it is cancelled, a pause ends and
    /// the loop throws Terminated instead of another pass or renewal.
    B2RetryLoop& forUpload(const QUuid& transfer);

    /// Runs the pass until it returns; false when the budget ran out. The renewal
    /// steps run only when a further pass follows; what they throw passes out.
    bool run(const std::function<void()>& pass);

    /// Why the budget ran out.
    QString message() const;
    /// Operation with code 0, empty data and message(), no retry flag.
    [[noreturn]] void throwExhausted() const;

    /// Replaces the sleep of every pause, process-wide (a test seam; set it before any
    /// connection runs). A null function restores the sleep.
    static void setSleep(Sleep sleep);

    B2RetryLoop(const B2RetryLoop&) = delete;
    B2RetryLoop& operator=(const B2RetryLoop&) = delete;

private:
    void repeatAfter(bool special, qint64 retryAfterMs, const QString& failure);
    void pause(quint32 milliseconds);
    bool mayRepeat() const;

    CloudBackBlazePrivate& m_d;
    Exception::PermissionError::Type m_permission;
    Utility::Retry m_retry;
    std::function<void()> m_renewUnavailable;
    std::function<void()> m_renewUnauthorized;
    std::function<void()> m_beforeRepeat;
    QUuid m_transfer;
    Sleep m_sleep;
    bool m_sleepInstalled = false;
    qint64 m_retryAfterMs = -1;
    quint64 m_waitedMs = 0;
    bool m_capReached = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
