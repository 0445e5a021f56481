#pragma once

#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The transfers a caller cancelled, by the id their requests report progress under (the
/// engine operation's id): a request of a stopped id ends its body at the next read or
/// progress call, and none begins. An id stays stopped for the process: operation ids are
/// never reused, and a request still on its way when its operation is gone must stop too.
class TransferStops
{
public:
    static void stop(const QUuid& id);
    static bool isStopped(const QUuid& id);
    /// Sleeps milliseconds, or less: until the transfer of id is stopped or the calling
    /// thread's call stop is raised, so that a cancel does not sit out a retry's pause.
    static void pause(const QUuid& id, quint32 milliseconds);
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
