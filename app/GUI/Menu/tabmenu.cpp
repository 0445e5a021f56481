/*
 * Provides one shared menu for tab commands, with each entry's trigger connected directly to a
 * signal of the class. build() must run before the setters have any effect, because they find
 * their entry through action() and skip a null result.
 */
#include "GUI/Menu/tabmenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

TabMenu::TabMenu()
    : QMenu(nullptr)
{
    setTitle(QObject::tr("Tabs"));
    setMouseTracking(true);
    // The direct connection closes an open menu while aboutToQuit is being emitted; a queued call
    // would depend on an event loop that is already ending.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QMenu::close, Qt::DirectConnection);
}

TabMenu* TabMenu::instance()
{
    static TabMenu menu;
    return &menu;
}

void TabMenu::addCommand(Action action, const QString& text, const QKeySequence& key, void (TabMenu::*signal)())
{
    m_actions.insert(action, addAction(text, this, signal, key));
}

void TabMenu::build()
{
    // Makes repeated calls harmless: entries are added only while the map is empty.
    if (!m_actions.isEmpty())
        return;
    addCommand(NewTab, QObject::tr("New Tab"), QKeySequence(QKeySequence::AddTab), &TabMenu::newTab);
    addSeparator();
    // Ctrl, not Meta: window managers keep Super+Tab for themselves.
    addCommand(ShowPreviousTab, QObject::tr("Show Previous Tab"), QKeySequence(QStringLiteral("Ctrl+Shift+Tab")),
               &TabMenu::showPreviousTab);
    addCommand(ShowNextTab, QObject::tr("Show Next Tab"), QKeySequence(QStringLiteral("Ctrl+Tab")),
               &TabMenu::showNextTab);
    addSeparator();
    // setActionText() may change this entry's wording, but the signal stays hideTabBar whatever
    // the text says.
    addCommand(ShowTabBar, QObject::tr("Show Tab Bar"), QKeySequence(QStringLiteral("Ctrl+Shift+T")),
               &TabMenu::hideTabBar);
    addSeparator();
    addCommand(CloseTab, QObject::tr("Close Tab"), QKeySequence(), &TabMenu::closeTab);
    addCommand(CloseOtherTabs, QObject::tr("Close Other Tabs"), QKeySequence(), &TabMenu::closeOtherTabs);
}

void TabMenu::setActionEnabled(Action action, bool enabled)
{
    if (QAction* command = this->action(action))
        command->setEnabled(enabled);
}

void TabMenu::setActionText(Action action, const QString& text)
{
    if (action != ShowTabBar)
        return;
    if (QAction* command = this->action(action))
        command->setText(text);
}

QAction* TabMenu::action(Action action) const
{
    // The values run from 0 to 5 without a gap, so two comparisons cover the whole enum. Both
    // setters rely on this check.
    if (action < NewTab || action > CloseOtherTabs)
        return nullptr;
    return m_actions.value(action);
}

void TabMenu::showMenu(const QPoint&)
{
    exec(QCursor::pos());
}

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
