#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// This process among the other processes of the same user: an id that the records it
/// writes carry, and a lock file "<id>.lock" in the "sessions" folder beside the event
/// journal that the process holds (flock) for its whole life, so that another process can
/// tell whether the writer of a record still runs. The kernel drops the lock when the
/// process ends, however it ends; readers remove the files of ended sessions.
class ProcessSession
{
public:
    /// This process's id, a braced uuid text; its lock file is made and locked on the first call.
    static QString currentId();
    /// Whether this process holds its lock file. Without it the others would take its
    /// records for those of an ended process: it then writes none that they act on.
    static bool isHeld();
    /// Why this process holds no lock file: the sessions folder, and why it could not be
    /// made or locked; empty while it holds it.
    static QString lockFailure();
    /// Whether the id names another process that still runs: false for this process's own
    /// id, for an empty or malformed id and for a process that ended.
    static bool isOtherRunning(const QString& id);
    /// Whether another process of the user still runs (its lock file is held); true when
    /// something other than a readable folder stands where the lock files belong.
    static bool othersRunning();
    /// Takes this process's lock and removes the files of the sessions that ended.
    static void start();
    static QString folderPath();
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
