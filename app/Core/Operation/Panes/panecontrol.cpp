/*
 * Holds one process-wide, non-owning pointer to the registered PaneControl, atomic so that threads
 * can read and replace it.
 */
#include "Core/Operation/Panes/panecontrol.h"

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

std::atomic<PaneControl*>& registered()
{
    static std::atomic<PaneControl*> control{nullptr};
    return control;
}

} // namespace

PaneControl::~PaneControl()
{
    PaneControl* self = this;
    // Clears the pointer only if it still names this object; destroying an older control leaves a
    // newer registration in place.
    registered().compare_exchange_strong(self, nullptr);
}

PaneControl* PaneControl::instance()
{
    return registered().load();
}

void PaneControl::setInstance(PaneControl* control)
{
    registered().store(control);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
