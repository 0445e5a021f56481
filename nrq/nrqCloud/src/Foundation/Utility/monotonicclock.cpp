#include "Foundation/Utility/monotonicclock.h"

#include <chrono>
#include <thread>

namespace NRQ {
namespace Cloud {
namespace Utility {

qint64 MonotonicClock::steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MonotonicClock::steadySleep(qint64 milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
