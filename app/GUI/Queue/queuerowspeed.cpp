/*
 * Keeps one sample per row and derives the speed from the bytes gained since then, divided by the
 * time that really passed.
 */
#include "GUI/Queue/queuerowspeed.h"

#include <QElapsedTimer>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

QueueRowSpeed::QueueRowSpeed()
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
}

void QueueRowSpeed::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Times from the old clock mean nothing on the new one.
    m_samples.clear();
}

quint64 QueueRowSpeed::speed(const QUuid& row, quint64 done)
{
    const qint64 now = m_clock();
    const auto found = m_samples.find(row);
    if (found == m_samples.end()) {
        m_samples.insert(row, Sample{done, now, 0});
        return 0;
    }
    Sample& sample = found.value();
    const qint64 elapsed = now - sample.at;
    // Repaints within the second show the speed measured last.
    if (elapsed < IntervalMs)
        return sample.speed;
    // 3000 more bytes after 1500 ms give 3000 * 1000 / 1500 = 2000. Testing for a fall first keeps
    // the unsigned subtraction from wrapping.
    sample.speed = done >= sample.done ? (done - sample.done) * IntervalMs / static_cast<quint64>(elapsed) : 0;
    sample.done = done;
    sample.at = now;
    return sample.speed;
}

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
