#pragma once

namespace NRQ {
namespace Skovel {
namespace Core {

/// The application's handle on the cloud library's operation engine: the thread count
/// it is sized with and its stop at shut-down. Builds without the engine keep the count
/// here and stop the library's transfers directly.
class TransferEngine
{
public:
    /// The count the engine is made with; below 1 counts as 1. Must precede the engine's start.
    static void setThreadCount(int count);
    /// The engine's thread count in force.
    static int threadCount();
    /// Ends every running transfer of the cloud library and stops the engine.
    static void stop();
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
