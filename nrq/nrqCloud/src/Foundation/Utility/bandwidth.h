#pragma once

#include <QMutex>
#include <QObject>
#include <QElapsedTimer>

#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Process-wide speed limiter: per-second byte budgets for network uploads and
/// for writes to the local file system; a limit of 0 means unlimited.
class Bandwidth : public QObject
{
    Q_OBJECT

public:
    static Bandwidth* instance();

    void setNetworkMaxSpeed(qint64 bytesPerSecond);
    qint64 networkMaxSpeed() const;
    void setFileSystemMaxSpeed(qint64 bytesPerSecond);
    qint64 fileSystemMaxSpeed() const;

    qint64 networkAllowed(qint64 wanted);
    qint64 fileSystemAllowed(qint64 wanted);

    void refresh();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    Bandwidth();

    qint64 grant(const std::atomic<qint64>& maxSpeed, qint64& budget, qint64 wanted);
    void refillLocked();

    std::atomic<qint64> m_networkMaxSpeed{0};
    std::atomic<qint64> m_fileSystemMaxSpeed{0};
    qint64 m_networkBudget = 0;
    qint64 m_fileSystemBudget = 0;
    QMutex m_mutex;
    // Refills also happen on demand when the timer stays silent, so a limit
    // works when the creator's thread runs no event loop.
    QElapsedTimer m_sinceRefill;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
