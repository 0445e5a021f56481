#pragma once

#include <QAtomicInt>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Refreshes the queue's totals and speed once a tick (every second for the status bar):
/// each tick hands both to a thread of its own and returns at once, so the caller (the
/// GUI thread) never waits for them; speedReady() of the queue tells when they are in.
/// A tick that comes while the previous one is still measuring is skipped. Ticks can
/// also be given by hand (tests).
class StatusTicker : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 1000;

    explicit StatusTicker(QObject* parent = nullptr);
    /// Waits for a tick still measuring.
    ~StatusTicker() override;

    /// Starts the one-second ticks.
    void start();
    void stop();

public slots:
    void tick();

private:
    QTimer m_timer;
    QAtomicInt m_measuring;
    // Last, so that it is destroyed first and waits for its task while the rest lives.
    QThreadPool m_pool;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
