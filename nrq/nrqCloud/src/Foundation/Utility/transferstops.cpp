#include "Foundation/Utility/transferstops.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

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

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
