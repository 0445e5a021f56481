#include "GUI/Toolbar/toolbarbase.h"

namespace NRQ {
namespace Skovel {
namespace GUI {

ToolBarBase::ToolBarBase(QObject* parent)
    : QObject(parent)
{
    // The signal names the type as written in the class; queued and spied arguments need it.
    qRegisterMetaType<ViewMode>("ViewMode");
    qRegisterMetaType<ViewMode>("ToolBarBase::ViewMode");
    qRegisterMetaType<ViewMode>("NRQ::Skovel::GUI::ToolBarBase::ViewMode");
}

ToolBarBase::~ToolBarBase() = default;

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
