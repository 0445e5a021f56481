#include "Foundation/Utility/transferstops.h"

#include "Foundation/Utility/callstop.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

// How soon a pause sees a stop: nothing wakes it, it looks again after each slice.
constexpr qint64 PauseSliceMs = 50;

struct Stops
{
    QMutex mutex;
    QSet<QUuid> ids;
    // Asked on every progress call of every request: no lock while nothing was stopped.
    std::atomic<bool> any{false};
};

Stops& stops()
{
    static Stops value;
    return value;
}

} // namespace

void TransferStops::stop(const QUuid& id)
{
    if (id.isNull())
        return;
    QMutexLocker locker(&stops().mutex);
    stops().ids.insert(id);
    stops().any.store(true);
}

bool TransferStops::isStopped(const QUuid& id)
{
    if (id.isNull() || !stops().any.load())
        return false;
    QMutexLocker locker(&stops().mutex);
    return stops().ids.contains(id);
}

void TransferStops::pause(const QUuid& id, quint32 milliseconds)
{
    if (id.isNull()) {
        CallStop::pause(milliseconds);
        return;
    }
    const QDeadlineTimer end{qint64(milliseconds)};
    while (!isStopped(id) && !CallStop::raisedHere()) {
        const qint64 left = end.remainingTime();
        if (left <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min(left, PauseSliceMs)));
    }
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
