#include "Core/Search/searchcontrol.h"

#include "Core/apppaths.h"

#include <QCoreApplication>
#include <QDir>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Search {

SearchControl* SearchControl::instance()
{
    static SearchControl control;
    // Its slot runs on the GUI thread, also when a search thread asks for it first.
    static const bool onGuiThread = [] {
        if (QCoreApplication* application = QCoreApplication::instance())
            control.moveToThread(application->thread());
        return true;
    }();
    Q_UNUSED(onGuiThread)
    return &control;
}

void SearchControl::clearCache()
{
    const QString path = AppPaths().cachePath();
    // An empty path means the folder could not be made; never remove the working folder.
    if (path.isEmpty())
        return;
    QDir folder(path);
    if (folder.exists())
        folder.removeRecursively();
}

} // namespace Search
} // namespace Core
} // namespace Skovel
} // namespace NRQ
