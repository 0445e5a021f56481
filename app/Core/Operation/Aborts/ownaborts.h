#pragma once

#include <QJsonObject>
#include <QList>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// This window's own aborts: what it cancels, declines, drops or fails, aborted in order
/// from memory on a worker of their own, whether or not the kept file could keep them, so
/// that an older kept abort in its retry pauses never holds them up.
class OwnAborts
{
public:
    struct Abort
    {
        QJsonObject record;
        /// The kept file holds it: a refusal is tried again at the next start.
        bool kept = false;
        /// The history record that tells the outcome; empty when only the log does.
        QJsonObject history;
        /// history is a record the journal holds already: the outcome goes into its description.
        bool amend = false;
    };

    /// Queues the aborts on the worker.
    static void start(const QList<Abort>& aborts);
    /// Waits until none is queued or running, and the worker's thread has ended.
    static void waitForIdle();
    /// Waits at most timeoutMs; whether none is queued or running any more. When one still
    /// runs it logs the uploads not aborted yet, and which of them stay kept for the next start.
    static bool waitFor(int timeoutMs);
    /// Whether one is queued or running.
    static bool busy();
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
