#include "Foundation/Utility/bandwidth.h"

#include <QPointer>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {
constexpr qint64 NsPerSecond = MonotonicClock::NanosecondsPerSecond;
constexpr qint64 NsPerMs = MonotonicClock::NanosecondsPerMillisecond;
}

Bandwidth* Bandwidth::instance()
{
    static QPointer<Bandwidth> bandwidth(new Bandwidth);
    return bandwidth.data();
}

Bandwidth::Bandwidth()
{
    setClock(MonotonicClock::Now(), MonotonicClock::Sleep());
}

void Bandwidth::setNetworkMaxSpeed(qint64 bytesPerSecond)
{
    m_network.maxSpeed.store(bytesPerSecond);
}

qint64 Bandwidth::networkMaxSpeed() const
{
    return m_network.maxSpeed.load();
}

void Bandwidth::setFileSystemMaxSpeed(qint64 bytesPerSecond)
{
    m_fileSystem.maxSpeed.store(bytesPerSecond);
}

qint64 Bandwidth::fileSystemMaxSpeed() const
{
    return m_fileSystem.maxSpeed.load();
}

qint64 Bandwidth::networkAllowed(qint64 wanted)
{
    return grant(m_network, wanted);
}

qint64 Bandwidth::fileSystemAllowed(qint64 wanted)
{
    return grant(m_fileSystem, wanted);
}

qint64 Bandwidth::networkAcquire(qint64 wanted, const StopCheck& stopped)
{
    return acquire(m_network, wanted, stopped);
}

qint64 Bandwidth::fileSystemAcquire(qint64 wanted, const StopCheck& stopped)
{
    return acquire(m_fileSystem, wanted, stopped);
}

qint64 Bandwidth::networkStep() const
{
    return stepFor(m_network.maxSpeed.load());
}

qint64 Bandwidth::fileSystemStep() const
{
    return stepFor(m_fileSystem.maxSpeed.load());
}

qint64 Bandwidth::stepFor(qint64 maxSpeed)
{
    if (maxSpeed <= 0)
        return UnlimitedStep;
    return std::max(MinimumStep, std::min(UnlimitedStep, maxSpeed / 10));
}

qint64 Bandwidth::grant(Limit& limit, qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    // Without a limit no lock is taken. A negative limit counts as none: it must
    // never stop transfers for good.
    if (limit.maxSpeed.load() <= 0)
        return wanted;
    QMutexLocker lock(&m_mutex);
    if (limit.maxSpeed.load() <= 0)
        return wanted;
    refillLocked(limit, m_now());
    const qint64 granted = std::min(wanted, limit.budget);
    limit.budget -= granted;
    return granted;
}

qint64 Bandwidth::acquire(Limit& limit, qint64 wanted, const StopCheck& stopped)
{
    if (wanted <= 0)
        return 0;
    for (;;) {
        if (stopped && stopped())
            return 0;
        qint64 waitMs = 0;
        MonotonicClock::Sleep sleep;
        {
            QMutexLocker lock(&m_mutex);
            if (limit.maxSpeed.load() <= 0)
                return wanted;
            const qint64 now = m_now();
            refillLocked(limit, now);
            if (limit.budget > 0) {
                const qint64 granted = std::min(wanted, limit.budget);
                limit.budget -= granted;
                return granted;
            }
            const qint64 untilNextSecond = limit.secondStart + NsPerSecond - now;
            waitMs = std::max<qint64>(1, std::min(WaitSliceMs, (untilNextSecond + NsPerMs - 1) / NsPerMs));
            sleep = m_sleep;
        }
        sleep(waitMs);
    }
}

void Bandwidth::refillLocked(Limit& limit, qint64 now)
{
    const qint64 elapsed = now - limit.secondStart;
    if (elapsed < NsPerSecond)
        return;
    limit.budget = std::max<qint64>(0, limit.maxSpeed.load());
    // Seconds stay on their grid, so a caller that comes late does not stretch them.
    limit.secondStart = now - elapsed % NsPerSecond;
}

void Bandwidth::refresh()
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_now();
    for (Limit* limit : {&m_network, &m_fileSystem}) {
        limit->budget = std::max<qint64>(0, limit->maxSpeed.load());
        limit->secondStart = now;
    }
}

void Bandwidth::setClock(MonotonicClock::Now now, MonotonicClock::Sleep sleep)
{
    QMutexLocker lock(&m_mutex);
    m_now = now ? std::move(now) : MonotonicClock::Now(&MonotonicClock::steadyNow);
    m_sleep = sleep ? std::move(sleep) : MonotonicClock::Sleep(&MonotonicClock::steadySleep);
    // Readings of the former clock mean nothing to the new one.
    const qint64 start = m_now();
    m_network.secondStart = start;
    m_fileSystem.secondStart = start;
}

void Bandwidth::timerEvent(QTimerEvent*)
{
    refresh();
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
