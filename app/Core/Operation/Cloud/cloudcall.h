#pragma once

#include <QSharedPointer>
#include <QVariantMap>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

class CloudOperation;

/// Runs one call of a CloudOperation on the global thread pool while the calling thread
/// waits in a local event loop (windows stay responsive). The wait ends on the call's
/// finished() or stopped(), or at the deadline, which is the network time-out unless
/// given; after a deadline the call may still run, so the caller must not read the
/// operation's results then. The pool task keeps the operation alive until it ends.
class CloudCall
{
public:
    enum class Outcome {
        Finished,
        Stopped,
        TimedOut
    };

    using Call = std::function<void(CloudOperation&)>;

    /// An operation for one account configuration, deleted on its own thread once the
    /// last holder lets go.
    static QSharedPointer<CloudOperation> make(const QVariantMap& configuration);

    static Outcome run(const QSharedPointer<CloudOperation>& operation, const Call& call, int deadlineMs = -1);

    /// The network time-out in milliseconds: how long a wait may last at most.
    static int networkDeadline();
};

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
