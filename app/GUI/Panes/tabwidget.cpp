/*
 * Builds a pane's bar and "New Tab" button, names the tabs after their path lines, and closes
 * tabs. The close button and the menu commands do not remove anything themselves: they emit
 * tabCloseRequested, which leads to onCloseTab, the one place where a page is taken out and
 * deleted. The tab menu is shared, so its commands act only in the pane that hasPaneFocus() picks.
 * Receivers hear removedTab before a tab goes and countTabsChanged after tabs were added or
 * closed.
 */
#include "GUI/Panes/tabwidget.h"

#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontentwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/plaintooltip.h"
#include "GUI/Panes/tabbar.h"
#include "GUI/iconprovider.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QPushButton>
#include <QTableView>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {
constexpr int BarHeight = 26;
}

TabWidget::TabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    // The parent matters: the bar's constructor connects its close button to onButtonClicked only
    // if it finds a TabWidget there.
    m_tabBar = new TabBar(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setTabBar(m_tabBar);
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setFixedHeight(BarHeight);

    auto* newTab = new QPushButton(this);
    // Needs the height fixed above. arg fills both places, so the style asks for 26 by 26 pixels.
    newTab->setStyleSheet(
        QObject::tr("QPushButton {background-color: lightGray; border: none; width: %1px; height: %1px;}")
            .arg(m_tabBar->height()));
    newTab->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::PushButton));
    IconProvider icons(nullptr);
    newTab->setIcon(QIcon(icons.icon(IconProvider::AddTemplate).pixmap(16, 16, QIcon::Disabled, QIcon::Off)));
    // The platform's own notation of the shortcut (Ctrl+T here).
    newTab->setToolTip(QObject::tr("New Tab %1")
                           .arg(QKeySequence(QKeySequence::AddTab).toString(QKeySequence::NativeText)));
    newTab->setObjectName(QStringLiteral("newTabButton"));
    connect(newTab, &QPushButton::clicked, this, &TabWidget::addNewTab, Qt::QueuedConnection);
    setCornerWidget(newTab, Qt::TopRightCorner);

    // A widget without a parent has the default palette, free of what this widget's own parents
    // may have set.
    const QWidget fresh;
    const QString window = fresh.palette().color(fresh.palette().currentColorGroup(), QPalette::Window).name();
    setStyleSheet(
        QStringLiteral("%1 %2 %3")
            .arg(QObject::tr("QTabWidget::tab-bar {background: transparent; left: 0px; border-bottom: none; "
                             "border-top: none}"),
                 QObject::tr("QTabBar::tab {background: %1; border: 1px solid #C4C4C3; border-bottom: none; "
                             "border-left: none; border-top: none; padding: 2px;}")
                     .arg(window),
                 QObject::tr("QTabBar::tab:!selected {background: lightGray;}, QTabBar::tab::hover {background: "
                             "lightGray;}")));
    setDocumentMode(true);

    // Must be direct: onCloseOtherTabs emits the same index again and again and counts on the tab
    // being gone when each emit returns.
    connect(this, &QTabWidget::tabCloseRequested, this, &TabWidget::onCloseTab, Qt::DirectConnection);
    Menu::TabMenu* menu = Menu::TabMenu::instance();
    connect(menu, &Menu::TabMenu::closeTab, this, &TabWidget::onCloseCurrentTab);
    connect(menu, &Menu::TabMenu::closeOtherTabs, this, &TabWidget::onCloseOtherTabs);
}

TabWidget::~TabWidget() = default;

TabBar* TabWidget::tabBar() const
{
    return m_tabBar;
}

// The remembered pointer is guarded and turns null when its widget is destroyed, so callers must
// expect null. view() works the same way.
PathLineWidget* TabWidget::pathLine(int index)
{
    if (auto* page = qobject_cast<PanelContentWidget*>(widget(index))) {
        m_lastPathLine = page->pathLine();
    }
    return m_lastPathLine;
}

QTableView* TabWidget::view(int index)
{
    if (auto* page = qobject_cast<PanelContentWidget*>(widget(index))) {
        m_lastView = page->view();
    }
    return m_lastView;
}

// Hides a base method that is not virtual, so a call through a QTabWidget pointer sends no
// countTabsChanged(). The same holds for insertTab.
int TabWidget::addTab(QWidget* page, const QString& label)
{
    const int index = QTabWidget::addTab(page, label);
    emit countTabsChanged();
    return index;
}

int TabWidget::insertTab(int index, QWidget* page, const QString& label)
{
    const int inserted = QTabWidget::insertTab(index, page, label);
    emit countTabsChanged();
    return inserted;
}

void TabWidget::updateTabText(int index)
{
    PathLineWidget* line = pathLine(index);
    if (!line) {
        return;
    }
    const QString path = line->lastPath();
    if (PathLineWidget::Item* item = line->itemForPath(path)) {
        setTabText(index, item->name());
        // The bar shortens names from this data, so the full name must be stored before
        // setTabTextWidth runs below.
        m_tabBar->setTabData(index, item->name());
    }
    setTabToolTip(index, plainToolTip(path));
    m_tabBar->setTabTextColor(index, QColor(123, 115, 115));
    m_tabBar->setTabTextWidth();
}

void TabWidget::setTabBarVisible(bool visible)
{
    m_tabBar->setVisible(visible);
}

bool TabWidget::hasPaneFocus()
{
    // Anywhere in this tab widget: a tab switch hands the focus to the new page's first
    // focusable child, which need not be its table.
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

void TabWidget::onCloseTab(int index)
{
    QWidget* page = widget(index);
    // Focus leaving with the closed page must stay in this pane, or the other pane would
    // take the same menu command as its own.
    const bool focused = hasPaneFocus();
    // Sent while the index still refers to the closing tab, so receivers can look it up.
    emit removedTab(index);
    removeTab(index);
    if (page) {
        // removeTab does not delete the page. Deletion waits for the event loop, as code of the
        // page may still be running.
        page->deleteLater();
    }
    if (focused && !hasPaneFocus()) {
        if (auto* current = qobject_cast<PanelContentWidget*>(currentWidget())) {
            current->view()->setFocus();
        }
    }
    m_tabBar->setTabTextWidth();
    emit countTabsChanged();
}

void TabWidget::onCloseCurrentTab()
{
    if (!hasPaneFocus()) {
        return;
    }
    const int request = m_tabBar->requestIndex();
    emit tabCloseRequested(request >= 0 ? request : currentIndex());
}

void TabWidget::onCloseOtherTabs()
{
    if (!hasPaneFocus()) {
        return;
    }
    const int current = currentIndex();
    // Each close shifts the rest down, so index 0 is the next tab to go. With five tabs and
    // current 2, two closes at 0 bring the current tab to 0, and two closes at 1 then clear those
    // behind it.
    for (int i = 0; i < current; ++i) {
        emit tabCloseRequested(0);
    }
    // Bounded, so a receiver that keeps a tab cannot make this spin.
    for (int others = count() - 1; others > 0 && count() > 1; --others) {
        emit tabCloseRequested(1);
    }
}

void TabWidget::onButtonClicked()
{
    // The close button stores no tab index, so the pointer's position at this moment decides.
    emit tabCloseRequested(m_tabBar->tabAt(m_tabBar->mapFromGlobal(QCursor::pos())));
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
