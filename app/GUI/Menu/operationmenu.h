#pragma once

#include <QMap>
#include <QMenu>

class QAction;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

/// The file menu shared by both panes and the main window: the commands on the selected
/// items of a tab, and the account actions "Edit..." and "Delete..." that the main window
/// shows in its Account menu. It only emits; the panes and the window act.
class OperationMenu : public QMenu
{
    Q_OBJECT

public:
    enum Action {
        Copy = 0,
        Move = 1,
        NewFolder = 2,
        Delete = 3,
        MoveToTrash = 4,
        Rename = 5,
        WebUrl = 6,
        GetInfo = 8,
        ShowInFinder = 9,
        Refresh = 10,
        OpenInNewTab = 11
    };

    static OperationMenu* instance();

    /// Adds the file actions in menu order and makes the account actions.
    void build();

    /// For Copy to WebUrl, GetInfo, ShowInFinder and Refresh; other values are ignored.
    void setActionEnabled(Action action, bool enabled);
    /// For MoveToTrash, Rename, WebUrl, GetInfo, ShowInFinder, Refresh and OpenInNewTab.
    void setActionVisible(Action action, bool visible);
    /// For OpenInNewTab only.
    void setActionText(Action action, const QString& text);

    QAction* editAccountAction() const;
    QAction* deleteAccountAction() const;

    /// The action of a value; null before build() and for values without one.
    QAction* action(Action action) const;

public slots:
    /// Runs the menu at the pointer; the point is not used.
    void showMenu(const QPoint& point);

signals:
    void newTab();
    void copy();
    void move();
    void newFolder();
    void rename();
    void deleteItems();
    void createUrls();
    void getInfo();
    void showInFinder();
    void moveToTrash();
    void refresh();

private:
    OperationMenu();

    QAction* addCommand(Action action, const QString& text, const QKeySequence& key, void (OperationMenu::*signal)());

    QMap<int, QAction*> m_actions;
    QAction* m_editAccount = nullptr;
    QAction* m_deleteAccount = nullptr;
};

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
