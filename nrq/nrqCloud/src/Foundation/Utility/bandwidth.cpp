#include "Foundation/Utility/bandwidth.h"

#include <QPointer>
#include <QTimerEvent>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {
constexpr int RefillIntervalMs = 1000;
}

Bandwidth* Bandwidth::instance()
{
    static QPointer<Bandwidth> bandwidth(new Bandwidth);
    return bandwidth.data();
}

Bandwidth::Bandwidth()
{
    m_sinceRefill.start();
    startTimer(RefillIntervalMs, Qt::CoarseTimer);
}

void Bandwidth::setNetworkMaxSpeed(qint64 bytesPerSecond)
{
    m_networkMaxSpeed.store(bytesPerSecond);
}

qint64 Bandwidth::networkMaxSpeed() const
{
    return m_networkMaxSpeed.load();
}

void Bandwidth::setFileSystemMaxSpeed(qint64 bytesPerSecond)
{
    m_fileSystemMaxSpeed.store(bytesPerSecond);
}

qint64 Bandwidth::fileSystemMaxSpeed() const
{
    return m_fileSystemMaxSpeed.load();
}

qint64 Bandwidth::networkAllowed(qint64 wanted)
{
    return grant(m_networkMaxSpeed, m_networkBudget, wanted);
}

qint64 Bandwidth::fileSystemAllowed(qint64 wanted)
{
    return grant(m_fileSystemMaxSpeed, m_fileSystemBudget, wanted);
}

qint64 Bandwidth::grant(const std::atomic<qint64>& maxSpeed, qint64& budget, qint64 wanted)
{
    QMutexLocker lock(&m_mutex);
    if (maxSpeed.load() == 0)
        return wanted;
    // Stands in for the timer only when no tick came for two intervals (its
    // thread runs no event loop); a merely late tick must not add a second refill.
    if (m_sinceRefill.elapsed() >= 2 * RefillIntervalMs)
        refillLocked();
    const qint64 granted = std::max<qint64>(0, std::min(wanted, budget));
    budget -= granted;
    return granted;
}

void Bandwidth::refillLocked()
{
    m_networkBudget = m_networkMaxSpeed.load();
    m_fileSystemBudget = m_fileSystemMaxSpeed.load();
    m_sinceRefill.restart();
}

void Bandwidth::refresh()
{
    QMutexLocker lock(&m_mutex);
    refillLocked();
}

void Bandwidth::timerEvent(QTimerEvent*)
{
    refresh();
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
