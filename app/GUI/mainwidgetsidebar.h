#pragma once

#include "Foundation/cloudtype.h"

#include <QUuid>
#include <QVariant>
#include <QWidget>

class QScrollArea;

namespace TKV {
namespace GUI {
class SidebarWidget;
}
} // namespace TKV

namespace NRQ {
namespace Skovel {
namespace GUI {

class PanelControlWidget;

/// The main window's central widget: the sidebar of volumes and accounts on the left and
/// the two panes on the right. A pick in the sidebar opens in the active pane; the root
/// volume the sidebar first hears of restores the panes' saved tabs.
class MainWidgetSidebar : public QWidget
{
    Q_OBJECT

public:
    explicit MainWidgetSidebar(QWidget* parent = nullptr);

    TKV::GUI::SidebarWidget* sidebar() const;
    PanelControlWidget* panels() const;

signals:
    void sidebarResize(int width);
    void addAccount(NRQ::Cloud::Type type);
    void defaultActivated(QUuid id);

public slots:
    void onAcvtivated(int group, QVariant identity);
    void onSidebarResize();
    void onAddAccount(NRQ::Cloud::Type type);
    /// Toggles the sidebar whatever the argument; renames the calling action.
    void showSidebarWidget(bool shown);
    /// Toggles "ShowCombobox" and the panes' combo boxes; renames the calling action.
    void showComboBoxWidget();

private:
    QScrollArea* m_scrollArea = nullptr;
    TKV::GUI::SidebarWidget* m_sidebar = nullptr;
    PanelControlWidget* m_panels = nullptr;
    bool m_sidebarHidden = false;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
