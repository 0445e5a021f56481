#pragma once

#include <QMap>
#include <QMenu>

class QAction;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

/// The tab menu "Tabs" shared by both tab bars and the main window. It only emits; the
/// tab bars and the window act.
class TabMenu : public QMenu
{
    Q_OBJECT

public:
    enum Action {
        NewTab = 0,
        ShowPreviousTab = 1,
        ShowNextTab = 2,
        ShowTabBar = 3,
        CloseTab = 4,
        CloseOtherTabs = 5
    };

    static TabMenu* instance();

    /// Adds the actions in menu order.
    void build();

    /// For NewTab to CloseOtherTabs; other values are ignored.
    void setActionEnabled(Action action, bool enabled);
    /// For ShowTabBar only.
    void setActionText(Action action, const QString& text);
    /// The action of a value; null for other values.
    QAction* action(Action action) const;

public slots:
    /// Runs the menu at the pointer; the point is not used.
    void showMenu(const QPoint& point);

signals:
    void newTab();
    void showPreviousTab();
    void showNextTab();
    void hideTabBar();
    void closeTab();
    void closeOtherTabs();
    /// Relayed by the main window before its File menu opens, so the tab bars set the actions.
    void updateState();

private:
    TabMenu();

    void addCommand(Action action, const QString& text, const QKeySequence& key, void (TabMenu::*signal)());

    QMap<int, QAction*> m_actions;
};

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
