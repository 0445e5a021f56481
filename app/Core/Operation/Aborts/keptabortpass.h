#pragma once

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// The pass over the kept aborts that each start runs: those a former run or another
/// window could not end, tried once per run, one pass at a time, on the global pool. It
/// leaves alone what this run holds (this window's own aborts, earlier passes), and puts
/// each outcome into the history: a failure, or the last word on a kept abort it ended.
class KeptAbortPass
{
public:
    /// Runs a pass on the global pool.
    static void runLater();
    /// Runs a pass now; blocks for the provider calls, so never on the GUI thread.
    static void run();
    /// Waits until no pass is queued or running.
    static void waitForIdle();
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
