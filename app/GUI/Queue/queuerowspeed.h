#pragma once

#include <QHash>
#include <QUuid>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

/// Bytes per second of each transfer-queue row, measured from the bytes done seen at
/// paints at least a second apart, so extra repaints in between keep the last speed.
class QueueRowSpeed
{
public:
    /// Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 IntervalMs = 1000;

    QueueRowSpeed();

    /// Replaces the clock (tests).
    void setClock(Clock clock);
    /// The row's speed with its bytes done now: 0 on the row's first sight and when the
    /// bytes done fell.
    quint64 speed(const QUuid& row, quint64 done);

private:
    struct Sample
    {
        quint64 done = 0;
        qint64 at = 0;
        quint64 speed = 0;
    };

    Clock m_clock;
    QHash<QUuid, Sample> m_samples;
};

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
