/*
 * Keeps one menu for the whole process and wires its entries straight to the class's own signals,
 * so choosing an entry only emits. build() fills a map from action value to QAction, and the
 * setters and action() look entries up there, so before build() the setters do nothing and
 * action() returns null. The two account actions stay out of both the map and the menu, and are
 * reached through their own getters.
 */
#include "GUI/Menu/operationmenu.h"

#include "GUI/Platform/platformtexts.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

OperationMenu::OperationMenu()
    : QMenu(nullptr)
{
    setMouseTracking(true);
    // An open menu would outlive the event loop otherwise.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QMenu::close, Qt::DirectConnection);
}

OperationMenu* OperationMenu::instance()
{
    // Constructed on the first call, which must come after the QApplication exists: a QMenu is a
    // widget, and the constructor connects to qApp.
    static OperationMenu menu;
    return &menu;
}

QAction* OperationMenu::addCommand(Action action, const QString& text, const QKeySequence& key,
                                   void (OperationMenu::*signal)())
{
    // The signal itself is the target of the action's trigger, so no slot lies between. The menu
    // owns the action; the map only borrows the pointer.
    QAction* command = addAction(text, this, signal, key);
    m_actions.insert(action, command);
    return command;
}

void OperationMenu::build()
{
    // A filled map marks the menu as built; a second pass would append every entry again.
    if (!m_actions.isEmpty())
        return;
    addCommand(OpenInNewTab, QObject::tr("Open in New Tab"), QKeySequence(), &OperationMenu::newTab);
    addSeparator();
    addCommand(Refresh, QObject::tr("Refresh"), QKeySequence(QStringLiteral("Ctrl+R")), &OperationMenu::refresh);
    addCommand(Copy, QObject::tr("Copy"), QKeySequence(Qt::Key_F5), &OperationMenu::copy);
    addCommand(Move, QObject::tr("Move"), QKeySequence(Qt::Key_F6), &OperationMenu::move);
    addCommand(NewFolder, QObject::tr("New folder"), QKeySequence(Qt::Key_F7), &OperationMenu::newFolder);
    addCommand(Delete, QObject::tr("Delete"), QKeySequence(Qt::Key_F8), &OperationMenu::deleteItems);
    addSeparator();
    addCommand(MoveToTrash, PlatformTexts::moveToTrash(), QKeySequence(QStringLiteral("Ctrl+Backspace")),
               &OperationMenu::moveToTrash);
    addSeparator();
    addCommand(GetInfo, QObject::tr("Get Info"), QKeySequence(QStringLiteral("Ctrl+I")), &OperationMenu::getInfo);
    addCommand(ShowInFinder, PlatformTexts::showInFileBrowser(), QKeySequence(QStringLiteral("Ctrl+Alt+O")),
               &OperationMenu::showInFinder);
    addCommand(Rename, QObject::tr("Rename"), QKeySequence(), &OperationMenu::rename);
    addSeparator();
    addCommand(WebUrl, QObject::tr("Web URL"), QKeySequence(), &OperationMenu::createUrls);
    addSeparator();

    // Shown by the main window's Account menu, not by this one; owned by the menu.
    m_editAccount = new QAction(QObject::tr("Edit..."), this);
    m_editAccount->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    m_deleteAccount = new QAction(QObject::tr("Delete..."), this);
    m_deleteAccount->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
}

void OperationMenu::setActionEnabled(Action action, bool enabled)
{
    // The range test alone would let 7 through, a gap between WebUrl (6) and GetInfo (8).
    // OpenInNewTab (11) lies above Refresh (10), so it returns here too.
    if (action < Copy || action > Refresh || action == 7)
        return;
    if (QAction* command = m_actions.value(action))
        command->setEnabled(enabled);
}

void OperationMenu::setActionVisible(Action action, bool visible)
{
    // Copy, Move, NewFolder and Delete reach the default branch and keep their visibility.
    switch (action) {
    case MoveToTrash:
    case Rename:
    case WebUrl:
    case GetInfo:
    case ShowInFinder:
    case Refresh:
    case OpenInNewTab:
        if (QAction* command = m_actions.value(action))
            command->setVisible(visible);
        break;
    default:
        break;
    }
}

void OperationMenu::setActionText(Action action, const QString& text)
{
    if (action != OpenInNewTab)
        return;
    if (QAction* command = m_actions.value(action))
        command->setText(text);
}

QAction* OperationMenu::editAccountAction() const
{
    return m_editAccount;
}

QAction* OperationMenu::deleteAccountAction() const
{
    return m_deleteAccount;
}

QAction* OperationMenu::action(Action action) const
{
    // value() gives null for a missing key and, unlike operator[], inserts nothing.
    return m_actions.value(action);
}

void OperationMenu::showMenu(const QPoint&)
{
    // exec() runs its own event loop, so this returns only once the menu has closed.
    exec(QCursor::pos());
}

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
