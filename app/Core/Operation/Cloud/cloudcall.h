#pragma once

#include <QSharedPointer>
#include <QVariantMap>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

class CallCancel;
class CloudOperation;

/// Runs one call of a CloudOperation on the global thread pool while the calling thread
/// waits in a local event loop (windows stay responsive). The wait ends on the call's
/// finished() or stopped(), at the deadline, which is the network time-out unless given,
/// or when the caller's cancel is raised. A deadline or a cancel ends the call's request
/// too, and no further attempt of it is made: the wait then lasts until the call has
/// ended, for a few seconds at most, so that nothing of it goes on once the caller
/// answers. After either, the caller must not read the operation's results. The pool
/// task keeps the operation alive until it ends.
class CloudCall
{
public:
    enum class Outcome {
        Finished,
        Stopped,
        TimedOut,
        Cancelled
    };

    using Call = std::function<void(CloudOperation&)>;

    /// An operation for one account configuration, deleted on its own thread once the
    /// last holder lets go.
    static QSharedPointer<CloudOperation> make(const QVariantMap& configuration);

    /// cancel: the caller's, raised by it to end the run; a run that reaches its deadline
    /// raises it. Null: the run has its own.
    static Outcome run(const QSharedPointer<CloudOperation>& operation, const Call& call, int deadlineMs = -1,
                       CallCancel* cancel = nullptr);

    /// The network time-out in milliseconds: how long a wait may last at most.
    static int networkDeadline();
};

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
