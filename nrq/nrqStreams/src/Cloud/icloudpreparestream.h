#pragma once

#include "Cloud/icloudstream.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>

class QEventLoop;

namespace NRQ {
namespace Stream {
namespace Cloud {

/// The timeout left after elapsed milliseconds: -1 (no limit) stays -1, otherwise
/// timeout - elapsed, never below 0.
int subtractFromTimeout(int timeout, int elapsed);

/// A cloud stream whose bytes are downloaded in the background through the operation
/// engine before they are read. open() starts the preparation; readyRead() tells that
/// it is complete, and reads, seeks and atEnd() answer only from then on. The stream's
/// thread must run an event loop for a preparation to complete (waitForReadyRead runs
/// one when called in that thread).
class ICloudPrepareStream : public ICloudStream
{
    Q_OBJECT

public:
    ICloudPrepareStream(const QVariantMap& config, const QString& path, quint64 size,
                        const QString& temporaryFileTemplate, QObject* parent = nullptr);
    ~ICloudPrepareStream() override;

    bool open(OpenMode mode) override = 0;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    /// True once ready; false when the preparation fails, when the stream is not open,
    /// or after msecs (-1: no limit). Safe in the stream's own thread and in any other.
    bool waitForReadyRead(int msecs) override;

    bool readyToRead() const;

protected:
    const QString& temporaryFileTemplate() const;
    /// Downloads have started: waits last until they end.
    void beginPreparation();
    /// A download failed: the stream is no longer open and every wait ends.
    void failPreparation();

private slots:
    void onReadyReadNotification();

private:
    bool waitHere(int msecs);
    bool waitElsewhere(int msecs);
    bool waitIsOver() const;
    void wakeWaiters();

    const QString m_temporaryFileTemplate;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_preparing{false};
    // Waits in other threads sleep on the condition; those in the stream's thread run
    // a local event loop, since the completion comes as an event of that thread.
    QMutex m_waitMutex;
    QWaitCondition m_waitCondition;
    QList<QEventLoop*> m_waitLoops;
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
