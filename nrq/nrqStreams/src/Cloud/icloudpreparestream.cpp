/*
 * Tracks whether a stream prepared in the background is ready, and lets callers in its own thread
 * or another wait for that. beginPreparation() marks the work as running; readyRead(), through the
 * slot connected in the constructor, or failPreparation() ends it and wakes the waiters.
 * m_waitMutex guards the flag changes and the list of loops, so a waiter that checks under the
 * lock before it sleeps can't miss the wake-up.
 */
#include "Cloud/icloudpreparestream.h"

#include "Log/nrqdebug.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <climits>

namespace NRQ {
namespace Stream {
namespace Cloud {

int subtractFromTimeout(int timeout, int elapsed)
{
    if (timeout == -1)
        return -1;
    const int left = timeout - elapsed;
    return left < 0 ? 0 : left;
}

ICloudPrepareStream::ICloudPrepareStream(const QVariantMap& config, const QString& path, quint64 size,
                                         const QString& temporaryFileTemplate, QObject* parent)
    : ICloudStream(config, path, size, parent)
    , m_temporaryFileTemplate(temporaryFileTemplate)
{
    // Connected before outside code can connect, so with direct delivery the stream already counts
    // as ready when a reader's own readyRead() slot runs.
    connect(this, SIGNAL(readyRead()), this, SLOT(onReadyReadNotification()));
}

ICloudPrepareStream::~ICloudPrepareStream() = default;

bool ICloudPrepareStream::seek(qint64 pos)
{
    return m_ready && ICloudStream::seek(pos);
}

bool ICloudPrepareStream::atEnd() const
{
    return m_ready && ICloudStream::atEnd();
}

bool ICloudPrepareStream::reset()
{
    return m_ready && ICloudStream::reset();
}

bool ICloudPrepareStream::readyToRead() const
{
    return m_ready;
}

bool ICloudPrepareStream::waitForReadyRead(int msecs)
{
    if (!isOpen()) {
        NrqDebug("NRS").warning() << "ICloudPrepareStream::waitForReadyRead() is not allowed. stream not open";
        return false;
    }
    if (m_ready)
        return true;
    if (msecs < -1 || msecs == 0)
        return false;
    return QThread::currentThread() == thread() ? waitHere(msecs) : waitElsewhere(msecs);
}

bool ICloudPrepareStream::waitHere(int msecs)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (msecs > 0)
        deadline.start(msecs);
    {
        QMutexLocker locker(&m_waitMutex);
        if (waitIsOver())
            return m_ready;
        m_waitLoops.append(&loop);
    }
    // The stream may be destroyed by an event the loop delivers.
    const QPointer<ICloudPrepareStream> self(this);
    loop.exec();
    // The mutex and the list of loops are gone with the stream, so no member may be touched here.
    if (!self)
        return false;
    QMutexLocker locker(&m_waitMutex);
    m_waitLoops.removeOne(&loop);
    return m_ready;
}

bool ICloudPrepareStream::waitElsewhere(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    QMutexLocker locker(&m_waitMutex);
    while (!waitIsOver()) {
        // Recomputed after each wake-up, so that an early wake does not restart the limit: of 500
        // ms, 200 elapsed leave 300, and 600 elapsed leave 0, which ends the wait.
        const int left = subtractFromTimeout(msecs, int(timer.elapsed()));
        if (left == 0)
            break;
        m_waitCondition.wait(&m_waitMutex, left < 0 ? ULONG_MAX : static_cast<unsigned long>(left));
    }
    return m_ready;
}

bool ICloudPrepareStream::waitIsOver() const
{
    // A stream neither ready nor preparing has nothing to wait for; this is also what ends a wait
    // after a failure.
    return m_ready || !m_preparing;
}

const QString& ICloudPrepareStream::temporaryFileTemplate() const
{
    return m_temporaryFileTemplate;
}

void ICloudPrepareStream::beginPreparation()
{
    QMutexLocker locker(&m_waitMutex);
    m_ready = false;
    m_preparing = true;
}

void ICloudPrepareStream::failPreparation()
{
    // Closed before the waiters wake, so a caller woken by the failure already finds isOpen()
    // false.
    setOpenMode(QIODevice::NotOpen);
    {
        QMutexLocker locker(&m_waitMutex);
        m_preparing = false;
    }
    // The block above must have released m_waitMutex by now: wakeWaiters() locks it again, and a
    // default QMutex is not recursive.
    wakeWaiters();
}

void ICloudPrepareStream::onReadyReadNotification()
{
    {
        QMutexLocker locker(&m_waitMutex);
        m_ready = true;
        m_preparing = false;
    }
    wakeWaiters();
}

void ICloudPrepareStream::wakeWaiters()
{
    QMutexLocker locker(&m_waitMutex);
    m_waitCondition.wakeAll();
    for (QEventLoop* loop : qAsConst(m_waitLoops))
        loop->quit();
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
