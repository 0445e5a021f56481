#pragma once

#include <QPointer>
#include <QTabWidget>

class QTableView;

namespace NRQ {
namespace Skovel {
namespace GUI {

class PathLineWidget;
class TabBar;

/// The tabs of one pane: pages are tab content widgets, the bar a TabBar with a "New Tab"
/// button at its right end. It manages tabs only; what a tab shows, and what becomes of a
/// closed tab's models, is the pane's work.
class TabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    TabBar* tabBar() const;

    /// The path line of the tab's content widget; for any other page the last one found.
    PathLineWidget* pathLine(int index);
    /// The table of the tab's content widget; for any other page the last one found.
    QTableView* view(int index);

    /// As QTabWidget's, then countTabsChanged().
    int addTab(QWidget* page, const QString& label);
    /// As QTabWidget's, then countTabsChanged().
    int insertTab(int index, QWidget* page, const QString& label);

    /// Takes the tab's name and tool tip from its path line.
    void updateTabText(int index);
    void setTabBarVisible(bool visible);

    /// Whether this pane acts on a shared menu command: the keyboard focus is in it.
    bool hasPaneFocus();

public slots:
    void onCloseTab(int index);
    /// "Close Tab": the right-clicked tab, else the current one.
    void onCloseCurrentTab();
    /// "Close Other Tabs": leaves the current tab alone.
    void onCloseOtherTabs();
    /// Closes the tab under the pointer (the close button was clicked).
    void onButtonClicked();

signals:
    /// Before the tab at the index goes.
    void removedTab(int index);
    /// The "New Tab" button was clicked.
    void addNewTab();
    void countTabsChanged();

private:
    TabBar* m_tabBar = nullptr;
    QPointer<PathLineWidget> m_lastPathLine;
    QPointer<QTableView> m_lastView;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
