#pragma once

// The longest stall of the GUI thread's event loop while work runs: a timer on the GUI
// thread fires every few milliseconds, and the longest gap between two of its ticks,
// less the interval, is the stall.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class GuiStallProbe : public QObject
{
public:
    static constexpr int IntervalMs = 5;

    GuiStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(IntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = qMax(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    // Milliseconds of the longest stall since start().
    double stop()
    {
        m_timer.stop();
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = qMax(m_longestNs, now - m_lastNs);
        return qMax<double>(0, m_longestNs / 1e6 - IntervalMs);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
