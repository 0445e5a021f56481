#pragma once

#include <QtGlobal>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The time source of the limiter and of the progress coalescing: a monotonic
/// clock and a way to wait on it. Tests replace both to drive time themselves.
class MonotonicClock
{
public:
    /// Nanoseconds since an arbitrary origin; never goes back.
    using Now = std::function<qint64()>;
    /// Blocks the calling thread for the given milliseconds.
    using Sleep = std::function<void(qint64)>;

    static qint64 steadyNow();
    static void steadySleep(qint64 milliseconds);

    static constexpr qint64 NanosecondsPerSecond = 1000000000;
    static constexpr qint64 NanosecondsPerMillisecond = 1000000;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
