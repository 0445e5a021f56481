/*
 * Renders an icon into a single 19x19 pixmap in the normal, off state; a null icon comes back as
 * an empty QIcon.
 */
#include "GUI/Toolbar/toolbarimage.h"

#include <QPixmap>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

QIcon toolbarImage(TKV::GUI::IconManager::Type type)
{
    const QIcon icon = TKV::GUI::IconManager::icon(type, TKV::GUI::IconManager::ToolBar19);
    if (icon.isNull())
        return QIcon();
    return QIcon(icon.pixmap(QSize(19, 19), QIcon::Normal, QIcon::Off));
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
