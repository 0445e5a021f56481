/*
 * Chooses the toolbar implementation from a system version number. The overload without arguments
 * passes in the running version, while the other takes any number, so the choice can be made for a
 * system other than the current one.
 */
#include "GUI/Toolbar/toolbarfactory.h"

#include "GUI/Toolbar/classictoolbar.h"
#include "GUI/Toolbar/mactoolbar.h"

#include <QSysInfo>

namespace NRQ {
namespace Skovel {
namespace GUI {

int runningMacVersion()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return int(QSysInfo::macVersion());
    QT_WARNING_POP
}

bool usesClassicToolBar(int macVersion)
{
    return macVersion == MacVersion10_8 || macVersion == MacVersion10_9;
}

std::unique_ptr<ToolBarBase> createToolBar(int macVersion)
{
    if (usesClassicToolBar(macVersion))
        return std::make_unique<Classic::ToolBar>();
    return std::make_unique<MAC::ToolBar>();
}

std::unique_ptr<ToolBarBase> createToolBar()
{
    return createToolBar(runningMacVersion());
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
