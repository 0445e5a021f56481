/*
 * Repeats a B2 operation until it succeeds, fails for good or has used up its waiting time. The
 * pass reports failure by throwing; run sorts the exceptions, lets repeatAfter book the retry, and
 * the retry object calls back into pause, where the waiting and the total cap are handled. Renewal
 * steps follow the pause and run only if another pass is still allowed. Since a pass can run
 * several times, it must set up its own state afresh each time.
 */
#include "B2/b2retryloop.h"

#include "B2/b2constants.h"
#include "B2/b2exceptions.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

QMutex& sleepMutex()
{
    static QMutex mutex;
    return mutex;
}

B2RetryLoop::Sleep& installedSleep()
{
    static B2RetryLoop::Sleep sleep;
    return sleep;
}

// Hands out a copy taken under the lock, so a loop keeps the sleep it was built with even if
// setSleep is called later.
B2RetryLoop::Sleep currentSleep(bool* installed)
{
    QMutexLocker lock(&sleepMutex());
    *installed = static_cast<bool>(installedSleep());
    if (*installed)
        return installedSleep();
    return [](quint32 ms) { Utility::CallStop::pause(ms); };
}

void logCaught(const char* label, const Exception::Operation& error)
{
    NrqDebug("NRC").warning() << label << error.message();
    NrqDebug("NRC").debug() << error.data();
}

} // namespace

B2RetryLoop::B2RetryLoop(CloudBackBlazePrivate& d, Exception::PermissionError::Type permission)
    : m_d(d)
    , m_permission(permission)
    , m_retry(B2::RetryName, PauseUnitMs, 0)
{
    m_sleep = currentSleep(&m_sleepInstalled);
    // The callback holds this object's address, which stays valid because the loop cannot be
    // copied.
    m_retry.setPause([this](quint32 ms) { pause(ms); });
}

B2RetryLoop& B2RetryLoop::onUnavailable(std::function<void()> renew)
{
    m_renewUnavailable = std::move(renew);
    return *this;
}

B2RetryLoop& B2RetryLoop::onUnauthorized(std::function<void()> renew)
{
    m_renewUnauthorized = std::move(renew);
    return *this;
}

B2RetryLoop& B2RetryLoop::beforeRepeat(std::function<void()> step)
{
    m_beforeRepeat = std::move(step);
    return *this;
}

B2RetryLoop& B2RetryLoop::forUpload(const QUuid& transfer)
{
    m_transfer = transfer;
    // An installed sleep wins over the one tied to the transfer, so replaced pauses stay replaced
    // for uploads too.
    if (!m_sleepInstalled && !transfer.isNull())
        m_sleep = [transfer](quint32 ms) { Utility::TransferStops::pause(transfer, ms); };
    return *this;
}

void B2RetryLoop::setSleep(Sleep sleep)
{
    QMutexLocker lock(&sleepMutex());
    installedSleep() = std::move(sleep);
}

// Two separate limits: the retry budget and the cap on total waiting. Either one ends the loop.
bool B2RetryLoop::mayRepeat() const
{
    return static_cast<bool>(m_retry) && !m_capReached;
}

bool B2RetryLoop::run(const std::function<void()>& pass)
{
    while (mayRepeat()) {
        try {
            pass();
            return true;
        } catch (const Exception::BackBlaze::ServiceUnavailable& error) {
            logCaught("Exception (ServiceUnavailable):", error);
            // With a renewal step the 503 counts as a special retry, since a new address may help
            // sooner than waiting; without one it takes an ordinary pause.
            repeatAfter(static_cast<bool>(m_renewUnavailable), error.retryAfterMs(), error.message());
            if (m_renewUnavailable && mayRepeat())
                m_renewUnavailable();
        } catch (const Exception::BackBlaze::TooManyRequests& error) {
            logCaught("Exception (TooManyRequests):", error);
            repeatAfter(false, error.retryAfterMs(), error.message());
        } catch (const Exception::BackBlaze::UnAuthorized& error) {
            logCaught("Exception (UnAuthorized):", error);
            // Checked before any pause: a missing right ends the call at once with the permission
            // kind given to the constructor.
            if (error.isRestrictedKey()) {
                NrqDebug("NRC").warning() << "B2 key lacks the right for this call:" << error.message();
                throw Exception::PermissionError(m_permission);
            }
            // Any other refusal (a proxy's page, a code of a newer service) is not cured by a
            // new token: it is passed on, not repeated.
            if (!error.needsNewToken())
                throw;
            repeatAfter(true, -1, error.message());
            // The token is dropped even when no pass follows, so a later call does not start with
            // the refused one. It must happen before the renewal step, which may itself need
            // authorization.
            m_d.resetAuthorizeAccount();
            if (m_renewUnauthorized && mayRepeat())
                m_renewUnauthorized();
        }
        if (m_beforeRepeat && mayRepeat())
            m_beforeRepeat();
    }
    return false;
}

void B2RetryLoop::repeatAfter(bool special, qint64 retryAfterMs, const QString& failure)
{
    // Passed through a member because the retry object calls pause with its own milliseconds only.
    // It is reset to -1 afterwards so that it cannot lengthen a later pause.
    m_retryAfterMs = retryAfterMs;
    if (special)
        m_retry.specialRetry();
    else
        m_retry.retry();
    m_retryAfterMs = -1;
    // Nothing more of a cancelled upload is asked for, not even a new upload address.
    if (Utility::TransferStops::isStopped(m_transfer)) {
        NrqDebug("NRC").infoH() << B2::RetryName << "upload cancelled in the pause after:" << failure;
        throw Exception::Terminated(failure);
    }
}

void B2RetryLoop::pause(quint32 milliseconds)
{
    // The budget is spent: no pass follows, so waiting would only delay the failure.
    if (!m_retry)
        return;
    // The longer of the two waits counts: 20000 with a Retry-After of 45000 gives 45000, and -1
    // never wins.
    const quint64 wait = qMax<qint64>(milliseconds, m_retryAfterMs);
    // Tested before sleeping: after 570000 msec a wait of 45000 would make 615000, above 600000,
    // so the loop gives up without that pause. A total of exactly 600000 is still allowed.
    if (m_waitedMs + wait > MaxTotalPauseMs) {
        m_capReached = true;
        NrqDebug("NRC").warning() << B2::RetryName << "gives up: the next pause of" << wait << "msec would exceed"
                                  << MaxTotalPauseMs << "msec in all, waited" << m_waitedMs << "msec";
        return;
    }
    if (wait > milliseconds)
        NrqDebug("NRC").infoH() << B2::RetryName << "pause lengthened by Retry-After to" << wait << "msec";
    m_waitedMs += wait;
    m_sleep(static_cast<quint32>(wait));
}

QString B2RetryLoop::message() const
{
    // The cap can end the loop while the retry budget still has passes left, so it needs its own
    // text. Whole seconds are shown: 570500 msec reads as 570.
    if (m_capReached)
        return QCoreApplication::translate("QObject", "%1 servers are busy. Waited %2 seconds in all. Please try "
                                                      "again later.")
            .arg(B2::RetryName)
            .arg(m_waitedMs / 1000);
    return m_retry.message();
}

void B2RetryLoop::throwExhausted() const
{
    throw Exception::Operation(0, QByteArray(), message(), false);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
