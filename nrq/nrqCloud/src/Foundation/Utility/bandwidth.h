#pragma once

#include "Foundation/Utility/monotonicclock.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Process-wide speed limiter for network uploads and for writes to the local
/// file system: per-second byte budgets on a one-second grid of a monotonic
/// clock, refilled on demand by the next grant after a second has passed, from
/// whatever thread; unspent budget is not carried over. A limit of 0 is unlimited.
class Bandwidth : public QObject
{
    Q_OBJECT

public:
    /// Asked while a blocking grant waits; true ends the wait with nothing granted.
    using StopCheck = std::function<bool()>;

    static Bandwidth* instance();

    void setNetworkMaxSpeed(qint64 bytesPerSecond);
    qint64 networkMaxSpeed() const;
    void setFileSystemMaxSpeed(qint64 bytesPerSecond);
    qint64 fileSystemMaxSpeed() const;

    /// At most wanted bytes from the budget of the current second, at once; 0 when it is spent.
    qint64 networkAllowed(qint64 wanted);
    qint64 fileSystemAllowed(qint64 wanted);

    /// Waits until the budget holds bytes again and grants up to wanted;
    /// stopped() is asked before each wait of at most 50 ms. 0 only for
    /// wanted <= 0 or after a stop.
    qint64 networkAcquire(qint64 wanted, const StopCheck& stopped = StopCheck());
    qint64 fileSystemAcquire(qint64 wanted, const StopCheck& stopped = StopCheck());

    /// The step a copy loop should ask for: 1 MiB without a limit, else about a
    /// tenth of a second of the limit, between 1 KiB and 1 MiB.
    qint64 networkStep() const;
    qint64 fileSystemStep() const;

    /// Refills both budgets now and starts a new second from here.
    void refresh();

    /// Replaces the time source; empty functions restore the steady clock.
    void setClock(MonotonicClock::Now now, MonotonicClock::Sleep sleep);

    static constexpr qint64 UnlimitedStep = 1024 * 1024;
    static constexpr qint64 MinimumStep = 1024;
    static constexpr qint64 WaitSliceMs = 50;

protected:
    /// Refills like refresh(); the limiter starts no timer of its own.
    void timerEvent(QTimerEvent* event) override;

private:
    struct Limit
    {
        std::atomic<qint64> maxSpeed{0};
        qint64 budget = 0;
        qint64 secondStart = 0; // clock reading where the current second began
    };

    Bandwidth();

    qint64 grant(Limit& limit, qint64 wanted);
    qint64 acquire(Limit& limit, qint64 wanted, const StopCheck& stopped);
    static void refillLocked(Limit& limit, qint64 now);
    static qint64 stepFor(qint64 maxSpeed);

    Limit m_network;
    Limit m_fileSystem;
    QMutex m_mutex;
    MonotonicClock::Now m_now;
    MonotonicClock::Sleep m_sleep;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
