#pragma once

// Drives the application's main window as a user would: starts it as main() does, finds
// menu entries, shows folders in the two panes, clicks rows, presses F5 and confirms the
// copy window, and reads the journal.

#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/mountpointmanager.h"
#include "Core/startup.h"
#include "GUI/Operation/copywindow.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Toolbar/toolbarbase.h"
#include "GUI/mainwidgetsidebar.h"
#include "GUI/mainwindow.h"
#include "Models/cloudcontentmodel.h"

#include "skoveltest.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace MainWindowDriver {

using NRQ::Skovel::GUI::MainWindow;
using NRQ::Skovel::GUI::PanelWidget;

/// The start-up of main(): the libraries, the window placed and shown, the volume watcher.
inline std::unique_ptr<MainWindow> start()
{
    NRQ::Skovel::Core::StartUp::beforeWindow();
    auto window = std::make_unique<MainWindow>();
    NRQ::Skovel::Core::StartUp::placeWindow(*window);
    NRQ::Skovel::Core::MountPointManager::instance()->start();
    NRQ::Skovel::Core::StartUp::showWindow(*window);
    // A bare X display has no window manager to make it active.
    window->activateWindow();
    return window;
}

/// The shut-down of main() after the window has closed.
inline void finish(std::unique_ptr<MainWindow>& window)
{
    if (window && !window->isHidden())
        window->close();
    NRQ::Skovel::Core::MountPointManager::instance()->stop();
    QThreadPool::globalInstance()->waitForDone(-1);
    window.reset();
}

inline QMenu* menuOf(MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

inline QAction* entryOf(QMenu* menu, const QString& text)
{
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

inline PanelWidget* pane(MainWindow& window, int index)
{
    return window.mainWidget()->panels()->panels().at(index);
}

/// The id of the volume the left pane opens by itself at start; null when none came.
inline QUuid rootVolume(MainWindow& window)
{
    if (!QTest::qWaitFor([&window] { return !pane(window, 0)->currentId().isNull(); }, 60000))
        return QUuid();
    return pane(window, 0)->currentId();
}

/// Pane 0 shows the local folder, pane 1 the account at the folder ("bucket/...").
inline bool showBoth(MainWindow& window, const QUuid& volume, const QString& localFolder, const QUuid& account,
                     const QString& cloudFolder)
{
    using NRQ::Skovel::Models::CloudContentModel;
    PanelWidget* left = pane(window, 0);
    PanelWidget* right = pane(window, 1);
    left->openVolume(volume, localFolder, left->currentIndex());
    const QList<CloudContentModel*> known = right->findChildren<CloudContentModel*>();
    right->openAccount(account, cloudFolder, right->currentIndex());
    // A model made for the account lists its folder; its end (or failure) is the listing shown.
    int pendingListings = 0;
    QObject watch; // ends the connections below with this frame
    for (CloudContentModel* model : right->findChildren<CloudContentModel*>()) {
        if (known.contains(model))
            continue;
        ++pendingListings;
        QObject::connect(model, &CloudContentModel::complite, &watch, [&pendingListings] { --pendingListings; });
        QObject::connect(model, &CloudContentModel::error, &watch, [&pendingListings] { --pendingListings; });
    }
    return QTest::qWaitFor([&] { return left->currentPath().startsWith(localFolder); }, 60000)
           && QTest::qWaitFor([&] { return pendingListings <= 0; }, 60000)
           && QTest::qWaitFor(
               [&] {
                   QTableView* view = right->currentView();
                   return view && view->isEnabled();
               },
               60000);
}

/// The row of the pane's current table whose name is the text; invalid while not listed.
inline QModelIndex rowNamed(PanelWidget* pane, const QString& name)
{
    QTableView* view = pane->currentView();
    QAbstractItemModel* model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

/// What is shown besides the window (for failure messages).
inline QString shownWindows()
{
    QStringList shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            shown << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->windowTitle();
    }
    QWidget* modal = QApplication::activeModalWidget();
    return shown.join(QStringLiteral(", ")) + QStringLiteral("; modal: ")
           + (modal ? QString::fromLatin1(modal->metaObject()->className()) : QStringLiteral("none"));
}

/// Brings the window forward again after a dialog (a bare X display has no window
/// manager that would).
inline bool activate(QWidget* window)
{
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window))
        return true;
    // Some window managers want it raised as well.
    window->raise();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 60000))
        return true;
    qWarning() << "not active; shown:" << shownWindows();
    return false;
}

/// Lists the pane's account folder again, as F5 does, and waits for the end of that
/// listing: a later request supersedes an earlier one, so rows an earlier listing would
/// have put in cannot replace these after the wait.
inline bool relist(PanelWidget* pane)
{
    using NRQ::Skovel::Models::CloudContentModel;
    QTableView* view = pane->currentView();
    if (!view || !activate(pane->window()))
        return false;
    bool started = false;
    QHash<QObject*, bool> busy; // model -> a request of it has not ended
    QObject watch; // ends the connections below with this frame
    for (CloudContentModel* model : pane->findChildren<CloudContentModel*>()) {
        QObject::connect(model, &CloudContentModel::update, &watch, [&started, &busy, model] {
            started = true;
            busy[model] = true;
        });
        const auto ended = [&busy, model] { busy[model] = false; };
        QObject::connect(model, &CloudContentModel::complite, &watch, ended);
        QObject::connect(model, &CloudContentModel::error, &watch, ended);
    }
    // The refresh acts on the pane whose table has the focus.
    view->setFocus();
    if (!QTest::qWaitFor([&] { return view->hasFocus(); }, 60000))
        return false;
    pane->onRefresh();
    return started
           && QTest::qWaitFor(
               [&] {
                   QTableView* shown = pane->currentView();
                   return !busy.values().contains(true) && shown && shown->isEnabled();
               },
               60000);
}

/// Waits for the row and clicks it, as the user selects it.
inline bool clickRow(PanelWidget* pane, const QString& name, int timeoutMs = 60000)
{
    if (!activate(pane->window()))
        return false;
    QModelIndex index;
    if (!QTest::qWaitFor([&] { return (index = rowNamed(pane, name)).isValid(); }, timeoutMs))
        return false;
    QTableView* view = pane->currentView();
    view->setFocus();
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    return true;
}

/// F5 once the toolbar's Copy is enabled, and Ok in the one copy window it opens; what
/// went wrong in failure.
inline bool copyWithF5(MainWindow& window, QString* failure = nullptr)
{
    int copyWindows = 0;
    SkovelTest::ModalAnswer confirm([&copyWindows](QWidget* widget) {
        auto* copy = qobject_cast<NRQ::Skovel::GUI::Operation::CopyWindow*>(widget);
        if (!copy)
            return false;
        ++copyWindows;
        QPushButton* ok = copy->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    if (!QTest::qWaitFor([&window] { return window.toolBarBase()->isCopyItemEnabled(); }, 60000)) {
        if (failure)
            *failure = QStringLiteral("Copy stayed disabled");
        return false;
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_F5);
    const bool opened = QTest::qWaitFor([&copyWindows] { return copyWindows == 1; }, 60000);
    if (!opened && failure)
        *failure = QStringLiteral("F5 opened no copy window; focus in %1")
                       .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("nothing"));
    return opened;
}

/// The journal's records of that status.
inline QList<QJsonObject> journalRecords(const QString& status)
{
    QList<QJsonObject> records;
    for (const QJsonValue& value : NRQ::Skovel::Core::EventManager::instance().load()) {
        if (value.toObject().value(NRQ::Skovel::Core::EventRecord::Status).toString() == status)
            records << value.toObject();
    }
    return records;
}

} // namespace MainWindowDriver
