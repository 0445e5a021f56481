/*
 * Colours widgets through their palettes.
 */
#include "GUI/Sidebar/sidebarcolors.h"

#include <QPalette>
#include <QWidget>

namespace TKV {
namespace GUI {

void setSidebarColor(QWidget* widget, int role, const QColor& color)
{
    QPalette palette = widget->palette();
    const auto colorRole = static_cast<QPalette::ColorRole>(role);
    // All three groups are set, so the colour stays the same when the window loses focus or the
    // widget is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, colorRole, color);
    widget->setPalette(palette);
}

void setSidebarBackground(QWidget* widget, const QColor& color)
{
    // A child widget does not paint its own background by default, so the palette colour alone
    // would not show.
    widget->setAutoFillBackground(true);
    setSidebarColor(widget, QPalette::Window, color);
}

} // namespace GUI
} // namespace TKV
