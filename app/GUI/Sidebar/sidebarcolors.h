#pragma once

#include <QColor>

class QWidget;

namespace TKV {
namespace GUI {

/// The one colour set of the sidebar widgets.
inline const QColor SidebarBackgroundColor(236, 236, 236);
inline const QColor SidebarSelectionColor(188, 188, 188);
inline const QColor SidebarTitleTextColor(123, 115, 115);
inline const QColor SidebarItemTextColor(75, 78, 83);

/// Sets a palette role of the widget in every colour group.
void setSidebarColor(QWidget* widget, int role, const QColor& color);
/// Fills the widget's background with the colour.
void setSidebarBackground(QWidget* widget, const QColor& color);

} // namespace GUI
} // namespace TKV
