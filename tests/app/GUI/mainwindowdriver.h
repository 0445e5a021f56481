#pragma once

// Drives the application's main window as a user would: starts it as main() does, finds
// menu entries, shows folders in the two panes, clicks rows once they are listed and waits
// for their selection, waits for the refresh that follows the queue's end, presses F5 and
// confirms the copy window, closes it with Yes to its question, and reads the journal.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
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
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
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

/// The shut-down of main() after the window has closed. A window a failed case left open
/// is closed with Yes to its question about running transfers, which no one else answers.
inline void finish(std::unique_ptr<MainWindow>& window)
{
    if (window && !window->isHidden()) {
        SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes));
        window->close();
    }
    NRQ::Skovel::Core::MountPointManager::instance()->stop();
    QThreadPool::globalInstance()->waitForDone(-1);
    NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
    window.reset();
}

/// A window started as main() starts it and finished as main() finishes it whatever way the
/// case ends: the volume watcher must stop, or the test cannot end.
class StartedWindow
{
public:
    StartedWindow()
        : m_window(start())
    {
    }
    ~StartedWindow() { finish(m_window); }
    StartedWindow(const StartedWindow&) = delete;
    StartedWindow& operator=(const StartedWindow&) = delete;

    MainWindow& operator*() const { return *m_window; }
    MainWindow* operator->() const { return m_window.get(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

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

/// Puts why into failure, or into the log when the caller asks for none; false.
inline bool failWith(QString* failure, const QString& why)
{
    if (failure)
        *failure = why;
    else
        qWarning().noquote() << why;
    return false;
}

/// The id of the volume the left pane opens by itself at start; null when none came, and
/// what the pane shows then in failure.
inline QUuid rootVolume(MainWindow& window, QString* failure = nullptr)
{
    if (!QTest::qWaitFor([&window] { return !pane(window, 0)->currentId().isNull(); }, 60000)) {
        failWith(failure, QStringLiteral("the left pane opened no volume at start; it shows \"%1\"")
                              .arg(pane(window, 0)->currentPath()));
        return QUuid();
    }
    return pane(window, 0)->currentId();
}

/// Pane 0 shows the local folder, pane 1 the account at the folder ("bucket/..."); what
/// was not reached in failure.
inline bool showBoth(MainWindow& window, const QUuid& volume, const QString& localFolder, const QUuid& account,
                     const QString& cloudFolder, QString* failure = nullptr)
{
    using NRQ::Skovel::Models::CloudContentModel;
    PanelWidget* left = pane(window, 0);
    PanelWidget* right = pane(window, 1);
    left->openVolume(volume, localFolder, left->currentIndex());
    const QList<CloudContentModel*> known = right->findChildren<CloudContentModel*>();
    right->openAccount(account, cloudFolder, right->currentIndex());
    // A model made for the account lists its folder; its end (or failure) is the listing shown.
    const auto pendingListings = std::make_shared<int>(0);
    QObject watch; // ends the connections below with this frame
    for (CloudContentModel* model : right->findChildren<CloudContentModel*>()) {
        if (known.contains(model))
            continue;
        ++*pendingListings;
        QObject::connect(model, &CloudContentModel::complite, &watch, [pendingListings] { --*pendingListings; });
        QObject::connect(model, &CloudContentModel::error, &watch, [pendingListings] { --*pendingListings; });
    }
    if (!QTest::qWaitFor([&] { return left->currentPath().startsWith(localFolder); }, 60000))
        return failWith(failure, QStringLiteral("the left pane shows \"%1\", not \"%2\"")
                                     .arg(left->currentPath(), localFolder));
    if (!QTest::qWaitFor([&] { return *pendingListings <= 0; }, 60000))
        return failWith(failure, QStringLiteral("%1 listing(s) of \"%2\" in the right pane did not end")
                                     .arg(*pendingListings)
                                     .arg(cloudFolder));
    if (!QTest::qWaitFor(
            [&] {
                QTableView* view = right->currentView();
                return view && view->isEnabled();
            },
            60000))
        return failWith(failure, QStringLiteral("the right pane's table at \"%1\" %2")
                                     .arg(right->currentPath(), right->currentView() ? QStringLiteral("stays disabled")
                                                                                     : QStringLiteral("is missing")));
    return true;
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
/// manager that would). Asked again until it is active: the windows of other tests on the
/// same display take the focus when they want it. Whatever needs the window active runs
/// right after, before events are taken again. What is shown instead in failure.
inline bool activate(QWidget* window, int timeoutMs = 60000, QString* failure = nullptr)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        // Some window managers want it raised as well.
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 1000))
            return true;
    } while (!deadline.hasExpired());
    return failWith(failure, QStringLiteral("%1 is not active; shown: %2")
                                 .arg(QString::fromLatin1(window->metaObject()->className()), shownWindows()));
}

inline bool activate(QWidget* window, QString* failure)
{
    return activate(window, 60000, failure);
}

/// The view has the keyboard focus, its window active; where the focus is instead in failure.
inline bool focusView(QTableView* view, int timeoutMs = 60000, QString* failure = nullptr)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (!activate(view->window(), int(qMax<qint64>(1, deadline.remainingTime())), failure))
            return false;
        view->setFocus();
        if (view->hasFocus())
            return true;
    } while (!deadline.hasExpired());
    QWidget* focus = QApplication::focusWidget();
    return failWith(failure, QStringLiteral("the table does not get the focus; it is in %1")
                                 .arg(focus ? QString::fromLatin1(focus->metaObject()->className())
                                            : QStringLiteral("nothing")));
}

/// Lists the pane's account folder again, as F5 does, and waits for the end of that
/// listing: a later request supersedes an earlier one, so rows an earlier listing would
/// have put in cannot replace these after the wait. What was not reached in failure.
inline bool relist(PanelWidget* pane, QString* failure = nullptr)
{
    using NRQ::Skovel::Models::CloudContentModel;
    QTableView* view = pane->currentView();
    if (!view)
        return failWith(failure, QStringLiteral("the pane shows no table to list again"));
    const auto started = std::make_shared<bool>(false);
    const auto busy = std::make_shared<QHash<QObject*, bool>>(); // model -> a request of it has not ended
    QObject watch; // ends the connections below with this frame
    for (CloudContentModel* model : pane->findChildren<CloudContentModel*>()) {
        QObject::connect(model, &CloudContentModel::update, &watch, [started, busy, model] {
            *started = true;
            (*busy)[model] = true;
        });
        const auto ended = [busy, model] { (*busy)[model] = false; };
        QObject::connect(model, &CloudContentModel::complite, &watch, ended);
        QObject::connect(model, &CloudContentModel::error, &watch, ended);
    }
    // The refresh acts on the pane whose table has the focus.
    if (!focusView(view, 60000, failure))
        return false;
    pane->onRefresh();
    if (!*started)
        return failWith(failure, QStringLiteral("the refresh of \"%1\" started no listing").arg(pane->currentPath()));
    if (!QTest::qWaitFor(
            [&] {
                QTableView* shown = pane->currentView();
                return !busy->values().contains(true) && shown && shown->isEnabled();
            },
            60000))
        return failWith(failure, QStringLiteral("the listing of \"%1\" %2")
                                     .arg(pane->currentPath(), busy->values().contains(true)
                                                                   ? QStringLiteral("did not end")
                                                                   : QStringLiteral("ended, but the table stays disabled")));
    return true;
}

/// The row is the selection of the pane's current table.
inline bool rowSelected(PanelWidget* pane, const QString& name)
{
    QTableView* view = pane->currentView();
    const QModelIndex index = rowNamed(pane, name);
    return index.isValid() && view->selectionModel() && view->selectionModel()->isRowSelected(index.row(), index.parent())
           && view->selectionModel()->selectedRows().size() == 1;
}

/// Waits for the row, listed in a table that takes clicks (no listing runs, which would
/// put the rows in anew and drop the selection), clicks it as the user selects it and
/// waits until it is selected; what went wrong in failure.
inline bool clickRow(PanelWidget* pane, const QString& name, int timeoutMs = 60000, QString* failure = nullptr)
{
    const auto failed = [failure](const QString& why) { return failWith(failure, why); };
    const auto clickable = [pane, &name] {
        QTableView* view = pane->currentView();
        return view && view->isEnabled() && view->isVisible() && rowNamed(pane, name).isValid();
    };
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (deadline.hasExpired() || !QTest::qWaitFor(clickable, int(qMax<qint64>(1, deadline.remainingTime()))))
            return failed(QStringLiteral("\"%1\" is not listed in a table that takes clicks").arg(name));
        // The pane of the focused table is the one the commands act on.
        QTableView* view = pane->currentView();
        QString unfocused;
        if (!focusView(view, int(qMax<qint64>(1, deadline.remainingTime())), &unfocused))
            return failed(QStringLiteral("the table of \"%1\": %2").arg(name, unfocused));
        // Events were taken meanwhile: the row as it is now.
        if (!clickable() || pane->currentView() != view)
            continue;
        const QModelIndex index = rowNamed(pane, name);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        break;
    }
    if (!QTest::qWaitFor([&] { return rowSelected(pane, name); }, timeoutMs))
        return failed(QStringLiteral("\"%1\" was clicked but is not selected").arg(name));
    return true;
}

/// The refresh the panes get once the transfer queue has emptied: their selections
/// cleared and the shown account folders listed again. Made before what empties the
/// queue; wait() returns once the panes have taken it and the pane's listing has ended,
/// so that a row selected afterwards keeps its selection.
class QueueEndRefresh
{
public:
    QueueEndRefresh()
    {
        using NRQ::Skovel::Core::Operation::OperationManager;
        using NRQ::Skovel::Core::Operation::QueueOperationManager;
        // The queue says it is empty just before it says it is complete, which the
        // operation thread (on another core, at once) turns into the refresh. The calls
        // there touch only the shared marks: one running as this object goes reaches
        // nothing freed.
        const std::shared_ptr<Marks> marks = m_marks;
        QObject::connect(
            QueueOperationManager::instance(), &QueueOperationManager::empty, &m_context,
            [marks] { marks->ended.store(true); }, Qt::DirectConnection);
        // The mark is posted after the panes' and the models' own queued calls, so it runs
        // after them.
        QObject::connect(
            OperationManager::instance(), &OperationManager::updateView, &m_context,
            [marks] {
                if (marks->ended.load())
                    QMetaObject::invokeMethod(qApp, [marks] { ++marks->taken; }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

    /// What was not reached; empty once the refresh is over. The operation thread sends
    /// it: on a loaded machine it may take as long as a transfer's end does.
    QString wait(PanelWidget* pane, int timeoutMs = 240000)
    {
        if (!QTest::qWaitFor([this] { return m_marks->taken > 0; }, timeoutMs))
            return m_marks->ended.load() ? QStringLiteral("the queue ended, but no refresh reached the panes")
                                         : QStringLiteral("the queue did not end");
        if (!QTest::qWaitFor(
                [pane] {
                    QTableView* view = pane->currentView();
                    return view && view->isEnabled();
                },
                timeoutMs))
            return QStringLiteral("the listing of the refresh did not end");
        return QString();
    }

private:
    struct Marks
    {
        std::atomic<bool> ended{false};
        int taken = 0; // on this thread only
    };
    std::shared_ptr<Marks> m_marks = std::make_shared<Marks>();
    QObject m_context;
};

/// F5 once the toolbar's Copy is enabled, and Ok in the one copy window it opens; what
/// went wrong in failure.
inline bool copyWithF5(MainWindow& window, QString* failure = nullptr)
{
    if (!QTest::qWaitFor([&window] { return window.toolBarBase()->isCopyItemEnabled(); }, 60000))
        return failWith(failure, QStringLiteral("Copy stayed disabled"));
    int copyWindows = 0;
    // Armed once Copy is enabled, for as long as the wait below.
    SkovelTest::ModalAnswer confirm(
        [&copyWindows](QWidget* widget) {
            auto* copy = qobject_cast<NRQ::Skovel::GUI::Operation::CopyWindow*>(widget);
            if (!copy)
                return false;
            ++copyWindows;
            QPushButton* ok = copy->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            return true;
        },
        60000);
    // F5 is a shortcut of the active window.
    if (!activate(&window, failure))
        return false;
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_F5);
    if (!QTest::qWaitFor([&copyWindows] { return copyWindows == 1; }, 60000))
        return failWith(failure, QStringLiteral("F5 opened no copy window; focus in %1; shown: %2")
                                     .arg(focus ? QString::fromLatin1(focus->metaObject()->className())
                                                : QStringLiteral("nothing"),
                                          shownWindows()));
    return true;
}

/// Closes the window as a user does who answers Yes to its question about running
/// transfers; whether it closed after asking that, else false with what it did in failure.
inline bool closeWithYes(MainWindow& window, QString* failure = nullptr)
{
    QString question;
    SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes, &question));
    if (!window.close())
        return failWith(failure, QStringLiteral("the window stayed open; its question: %1").arg(question));
    if (!question.contains(QStringLiteral("terminate all operations")))
        return failWith(failure,
                        QStringLiteral("the close asked no question about running transfers: %1").arg(question));
    return true;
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
