#pragma once

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

/// How the local-folder copies wait and learn that transfers were stopped: by default the
/// process-wide stop of transfers and real sleeps; tests put in their own. Every wait is cut
/// in slices of SliceMs, so a stop ends it within a fraction of a second.
class CopyPacing
{
public:
    static constexpr int SliceMs = 50;

    /// The process-wide stop and QThread sleeps.
    CopyPacing();
    CopyPacing(std::function<bool()> stopped, std::function<void(int)> sleep);

    bool stopped() const;
    /// Throws Exception::Terminated once transfers were stopped.
    void checkStop() const;
    /// Sleeps one slice.
    void pause() const;

private:
    std::function<bool()> m_stopped;
    std::function<void(int)> m_sleep;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
