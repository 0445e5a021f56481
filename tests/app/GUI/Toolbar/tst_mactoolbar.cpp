// The native toolbar in its desktop form on a main window: its items with labels,
// tooltips and first states; navigation segments; the controller's ready signals
// switching the items and the file menu's actions; the search field with one text per
// pane (typing stops, Return or the magnifier starts); the queue button's progress with
// one timer, ticked by the test; and the button kept usable by interrupted uploads, the
// journal read again when it changes.

#include "GUI/Toolbar/mactoolbar.h"

#include "Core/Operation/controller.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Search/searchcontrol.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Toolbar/queuebutton.h"
#include "GUI/Toolbar/searchfield.h"
#include "GUI/Toolbar/segmentbutton.h"
#include "GUI/Toolbar/toolbarimage.h"
#include "GUI/iconmanager.h"

#include "fakepanes.h"
#include "skoveltest.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Controller;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Search::SearchControl;
using NRQ::Skovel::GUI::ToolBarBase;
using NRQ::Skovel::GUI::MAC::QueueButton;
using NRQ::Skovel::GUI::MAC::SearchField;
using NRQ::Skovel::GUI::MAC::SegmentButton;
using NRQ::Skovel::GUI::MAC::toolbarImage;
using NRQ::Skovel::GUI::Menu::OperationMenu;
using NativeToolBar = NRQ::Skovel::GUI::MAC::ToolBar;
using TKV::GUI::IconManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

// Has to stand outside any namespace and ahead of the first use of the type inside a QVariant.
Q_DECLARE_METATYPE(OperationMenu::Action)

class FakePane : public QObject
{
    Q_OBJECT

signals:
    void meActive();
    void isNavigation(bool enabled, int direction);
    void onNavigation(int direction);

public slots:
    void updateView() {}
};

namespace {

// Ties two things together: initTestCase() stores an account under this id, and resumable() names
// it in its records. Were they to differ, the upload would belong to no stored account.
const QString AccountId = QStringLiteral("{3c1d2b7e-0a4f-4c5e-9b8d-7e6f5a4b3c21}");

// A cancelled upload that can be continued: resume data for an unchanged file of a stored account.
QJsonObject resumable(const QString& path)
{
    // The modification time is read from the file here, so a caller has to write and close the
    // file first and leave it alone afterwards. The record id is new for each call, so that two
    // records do not share one.
    return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                       {EventRecord::Path, path},
                       {EventRecord::Status, EventRecord::StatusCancel},
                       {EventRecord::Type, EventRecord::TypeCopy},
                       {EventRecord::UploadInfo, QStringLiteral("upload-1")},
                       {EventRecord::UploadSize, QStringLiteral("1024")},
                       {EventRecord::CloudId, AccountId},
                       {EventRecord::CloudPath, QStringLiteral("bucket/file")},
                       {EventRecord::DateModified, QFileInfo(path).lastModified().toString(EventRecord::DateFormat)}};
}

// QIcon has no comparison of its own, so icons are rendered at one size and compared pixel by
// pixel.
QImage picture(const QIcon& icon, int size)
{
    return icon.pixmap(size).toImage();
}

} // namespace

// The tests share one toolbar and run in the order of declaration: buttons() needs the states from
// before any ready signal, and idleQueueButton() a queue nobody has used yet. Pane 0 is the
// resting state that tests return to. The toolbar reports focus requests into m_focused, and the
// queue reads its progress from m_progressRecords, so a test can observe the one and set the
// other.
class MacToolBarTest : public QObject
{
    Q_OBJECT

private:
    // Returns null when no action has this text. The search field and other embedded widgets are
    // reached through child() instead.
    QAction* item(const QString& text) const
    {
        const QList<QAction*> actions = m_qtToolBar->actions();
        auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
        return found == actions.end() ? nullptr : *found;
    }

    // Gives null if the item is shown by something other than a QToolButton.
    QToolButton* button(const QString& text) const
    {
        return qobject_cast<QToolButton*>(m_qtToolBar->widgetForAction(item(text)));
    }

    // Looks the widget up by type and object name together, so renaming an object in the toolbar
    // breaks these tests even if nothing visible changes.
    template <class T>
    T* child(const char* name) const
    {
        return m_qtToolBar->findChild<T*>(QLatin1String(name));
    }

    SearchField* field() const { return child<SearchField>("searchField"); }
    QueueButton* queueButton() const { return child<QueueButton>("queueButton"); }
    SegmentButton* segments() const { return child<SegmentButton>("navigation"); }

    // Repeated, so that a queued slot which queues another one is finished too before the checks
    // go on.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Needs no settle(): the toolbar changes its text and picture during the signal, and the
    // callers check right after it.
    void activate(int pane) { emit Controller::instance()->currentPanelChanged(pane); }

    // Ends any edit and empties both panes' texts.
    void resetSearch()
    {
        // Pane 1 comes first so that the loop ends on pane 0. Return after the clearing closes the
        // edit, which would otherwise keep out texts sent by a tab, and on an empty field it
        // starts no search.
        for (int pane : {1, 0}) {
            activate(pane);
            field()->setFocus();
            field()->clearAction()->trigger();
            QTest::keyClick(field(), Qt::Key_Return);
        }
        // Forgets the focus requests so far, so that a test counts from an empty list.
        m_focused.clear();
    }

    // Hands the toolbar a timer event with the id of its running timer, which makes a tick happen
    // exactly when the test wants it. The id is 0 while no timer runs, so a tick makes sense just
    // after one was started.
    void tick()
    {
        QTimerEvent event(m_toolBar.progressTimerId());
        QCoreApplication::sendEvent(&m_toolBar, &event);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Leftover resumable uploads in the journal would enable the queue button and spoil the
        // idle checks.
        QVERIFY(EventManager::instance().clearHistory());
        // This is the stored form of an account, in which the secret is held encrypted, so it goes
        // through encryptPassword() before fromStored() reads it.
        QJsonObject stored{{"Name", "Store"},        {"CloudId", AccountId},
                           {"CloudType", "S3Compatible"}, {"DefaultPath", ""},
                           {"AccessKey", "ak"},      {"SecretKey", QString::fromLatin1(Account::encryptPassword("sk"))}};
        QVERIFY(AccountManager::instance()->addAccount(Account::fromStored(stored)));
        // Must have happened before enabling() and newFolder() ask the menu for its actions.
        OperationMenu::instance()->build();
        // The lambda reads the member at the time of the call, so a test swaps the records and
        // then has the totals counted again.
        QueueOperationManager::instance()->setProgressSource([this] { return m_progressRecords; });

        m_toolBar.build(&m_window);
        // Records the pane instead of moving the focus, which lets tests check the request without
        // real views. The behaviour without such a function has a test of its own near the end.
        m_toolBar.setFocusPanel([this](int pane) { m_focused << pane; });
        m_qtToolBar = m_window.findChild<QToolBar*>();
        QVERIFY(m_qtToolBar);
        m_window.resize(1000, 400);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window, 60000));
    }

    // The source captures this test object, while the queue manager is a singleton that outlives
    // it, so the function is taken back.
    void cleanupTestCase() { QueueOperationManager::instance()->setProgressSource({}); }

    void order()
    {
        QStringList names;
        for (QAction* action : m_qtToolBar->actions()) {
            QWidget* widget = m_qtToolBar->widgetForAction(action);
            // Plain buttons have no object name and are listed by their text. A tool button that
            // does have one, like the embedded widgets, is listed by that name.
            names << (qobject_cast<QToolButton*>(widget) && widget->objectName().isEmpty() ? action->text()
                                                                                            : widget->objectName());
        }
        QCOMPARE(names, (QStringList{"navigation", "sidebarSpacer", "Copy", "Move", "New Folder", "Delete",
                                     "Preferences", "flexibleSpace", "searchField", "queueButton"}));
        QCOMPARE(m_window.toolBarArea(m_qtToolBar), Qt::TopToolBarArea);
        QCOMPARE(m_qtToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(segments()->size(), QSize(60, 24));
    }

    // The tooltips end with the shortcut, and Preferences is the one item enabled from the start.
    // The signals are kept as SIGNAL() strings so that they fit into a column.
    void buttons_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("Copy") << "Copy" << int(IconManager::Copy) << "Copy F5" << false
                              << QByteArray(SIGNAL(copyClicked()));
        QTest::newRow("Move") << "Move" << int(IconManager::Transfer) << "Move F6" << false
                              << QByteArray(SIGNAL(moveClicked()));
        QTest::newRow("New Folder") << "New Folder" << int(IconManager::NewFolder) << "New folder F7" << false
                                    << QByteArray(SIGNAL(newFolderClicked()));
        QTest::newRow("Delete") << "Delete" << int(IconManager::Delete) << "Delete F8" << false
                                << QByteArray(SIGNAL(deleteClicked()));
        QTest::newRow("Preferences") << "Preferences" << int(IconManager::Properties) << "Preferences Ctrl+," << true
                                     << QByteArray(SIGNAL(propertiesClicked()));
    }

    // Runs before any ready signal: the first states.
    void buttons()
    {
        QFETCH(QString, label);
        QFETCH(int, image);
        QFETCH(QString, toolTip);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, signal);
        QAction* action = item(label);
        QVERIFY(action);
        QCOMPARE(action->toolTip(), toolTip);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(button(label)->size(), QSize(40, 24));
        QCOMPARE(picture(action->icon(), 19), picture(toolbarImage(IconManager::Type(image)), 19));

        QSignalSpy spy(&m_toolBar, signal.constData());
        QTest::mouseClick(button(label), Qt::LeftButton);
        // Counts two clicks, one in the first state and one after enabling by force. Preferences
        // gives 1 and then 2; Copy swallows the first and gives 0 and then 1.
        QCOMPARE(spy.count(), enabled ? 1 : 0);
        action->setEnabled(true);
        QTest::mouseClick(button(label), Qt::LeftButton);
        QCOMPARE(spy.count(), enabled ? 2 : 1);
        // Back to the first state, since enabling() expects Copy to be off before its signals are
        // handled.
        action->setEnabled(enabled);
    }

    void navigation_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        QTest::newRow("back") << true << 0 << true << false;
        QTest::newRow("forward") << true << 1 << false << true;
        QTest::newRow("which 2") << true << 2 << false << false;
    }

    void navigation()
    {
        QFETCH(bool, enabled);
        QFETCH(int, which);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        auto* backSegment = segments()->findChild<QToolButton*>(QStringLiteral("backSegment"));
        auto* forwardSegment = segments()->findChild<QToolButton*>(QStringLiteral("forwardSegment"));
        // Both segments must be off at the start of a row, which is why the row before it ends by
        // clearing the two directions.
        QVERIFY(!segments()->isEnabled(0) && !segments()->isEnabled(1));

        emit Controller::instance()->isNavigation(enabled, which);
        settle();
        QCOMPARE(segments()->isEnabled(0), back);
        QCOMPARE(segments()->isEnabled(1), forward);

        QSignalSpy backSpy(&m_toolBar, &ToolBarBase::backClicked);
        QSignalSpy forwardSpy(&m_toolBar, &ToolBarBase::forwardClicked);
        // Both segments are clicked whatever their state. With direction 1, Back is disabled and
        // gives 0 signals while Forward gives 1; with direction 2 both give 0.
        QTest::mouseClick(backSegment, Qt::LeftButton);
        QTest::mouseClick(forwardSegment, Qt::LeftButton);
        QCOMPARE(backSpy.count(), back ? 1 : 0);
        QCOMPARE(forwardSpy.count(), forward ? 1 : 0);

        emit Controller::instance()->isNavigation(false, 0);
        emit Controller::instance()->isNavigation(false, 1);
        settle();
    }

    // Move needs both flags, in whichever order they come. Copy alone or Delete alone leaves it
    // off.
    void enabling_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("copyFirst");
        QTest::addColumn<bool>("move");
        QTest::newRow("copy then delete") << true << true << true << true;
        QTest::newRow("delete then copy") << true << true << false << true;
        QTest::newRow("copy without delete") << true << false << true << false;
        QTest::newRow("delete without copy") << false << true << true << false;
    }

    void enabling()
    {
        QFETCH(bool, copy);
        QFETCH(bool, remove);
        QFETCH(bool, copyFirst);
        QFETCH(bool, move);
        Controller* controller = Controller::instance();
        if (copyFirst) {
            emit controller->isCopyReady(copy);
            emit controller->isDeleteReady(remove);
        } else {
            emit controller->isDeleteReady(remove);
            emit controller->isCopyReady(copy);
        }
        // Still off, because the signal waits in the event queue until settle() runs.
        QVERIFY(!m_toolBar.isCopyItemEnabled());
        settle();
        QCOMPARE(m_toolBar.isCopyItemEnabled(), copy);
        QCOMPARE(m_toolBar.isDeleteItemEnabled(), remove);
        QCOMPARE(m_toolBar.isMoveItemEnabled(), move);
        // The file menu follows the toolbar.
        OperationMenu* menu = OperationMenu::instance();
        // The menu's actions are separate objects from the toolbar's, so they are checked one by
        // one for the same three values.
        QCOMPARE(menu->action(OperationMenu::Copy)->isEnabled(), copy);
        QCOMPARE(menu->action(OperationMenu::Delete)->isEnabled(), remove);
        QCOMPARE(menu->action(OperationMenu::Move)->isEnabled(), move);

        // Resets the shared toolbar for the next row and at the same time shows that Move goes off
        // in both places.
        emit controller->isDeleteReady(false);
        emit controller->isCopyReady(false);
        settle();
        QVERIFY(!m_toolBar.isMoveItemEnabled());
        QVERIFY(!menu->action(OperationMenu::Move)->isEnabled());
    }

    void newFolder()
    {
        emit Controller::instance()->isNewFolderReady(true);
        settle();
        QVERIFY(m_toolBar.isNewFolderItemEnabled());
        QVERIFY(OperationMenu::instance()->action(OperationMenu::NewFolder)->isEnabled());
        emit Controller::instance()->isNewFolderReady(false);
        settle();
        QVERIFY(!m_toolBar.isNewFolderItemEnabled());
        QVERIFY(!OperationMenu::instance()->action(OperationMenu::NewFolder)->isEnabled());
    }

    void urlRequestFromTheFileMenu()
    {
        QSignalSpy spy(&m_toolBar, &ToolBarBase::createUrls);
        emit OperationMenu::instance()->createUrls();
        // Nothing yet: the toolbar passes the menu's request on through the event queue, so the
        // count becomes 1 after settle().
        QCOMPARE(spy.count(), 0);
        settle();
        QCOMPARE(spy.count(), 1);
    }

    // Pane 1 turns the picture to TransferLeft and pane 0 turns it back to Transfer. A number that
    // is neither, here 7, leaves it as it was, so the column before puts a known picture there
    // first: 1 and then 7 still shows TransferLeft.
    void moveImageFollowsThePane_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("image");
        QTest::newRow("right") << 0 << 1 << int(IconManager::TransferLeft);
        QTest::newRow("left") << 1 << 0 << int(IconManager::Transfer);
        QTest::newRow("other value keeps the right's") << 1 << 7 << int(IconManager::TransferLeft);
        QTest::newRow("other value keeps the left's") << 0 << 7 << int(IconManager::Transfer);
    }

    void moveImageFollowsThePane()
    {
        QFETCH(int, before);
        QFETCH(int, pane);
        QFETCH(int, image);
        activate(before);
        activate(pane);
        QCOMPARE(picture(item(QStringLiteral("Move"))->icon(), 19),
                 picture(toolbarImage(IconManager::Type(image)), 19));
        // Other tests expect pane 0 to be the active one.
        activate(0);
    }

    void typingStopsAndReturnStarts()
    {
        // Comes before the spies are made, as emptying the field sends stop signals of its own
        // that must not be counted.
        resetSearch();
        QSignalSpy stopped(&m_toolBar, &NativeToolBar::searchStopped);
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        QSignalSpy hubStarted(SearchControl::instance(), &SearchControl::searchStarted);
        QSignalSpy hubStopped(SearchControl::instance(), &SearchControl::searchStopped);
        QSignalSpy editing(SearchControl::instance(), &SearchControl::searchDataEditing);
        // Three keys, the blank included, give three stops on the toolbar and three on
        // SearchControl, because a running search no longer fits the text. The start of an edit is
        // announced once, with the first key.
        QTest::keyClicks(field(), QStringLiteral("a b"));
        QCOMPARE(stopped.count(), 3);
        QCOMPARE(hubStopped.count(), 3);
        QCOMPARE(editing.count(), 1);
        QCOMPARE(started.count(), 0);
        QVERIFY(m_focused.isEmpty());

        // Return starts one search with the whole text, tells both the toolbar's listeners and
        // SearchControl, and asks for the focus on pane 0, the active one.
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("a b"));
        QCOMPARE(hubStarted.count(), 1);
        QCOMPARE(hubStarted.at(0).at(0).toString(), QStringLiteral("a b"));
        QCOMPARE(m_focused, (QList<int>{0}));
    }

    void magnifierStarts()
    {
        resetSearch();
        activate(1);
        QTest::keyClicks(field(), QStringLiteral(" x"));
        // Created after the typing, so that it sees the magnifier's effect alone.
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        field()->searchAction()->trigger();
        QCOMPARE(started.count(), 1);
        // Passed as typed, blank included.
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral(" x"));
        // The focus request names the pane that was active when the search started, here 1.
        QCOMPARE(m_focused, (QList<int>{1}));
        activate(0);
    }

    void emptyFieldStartsNothing_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Return") << true;
        QTest::newRow("magnifier") << false;
    }

    // An empty field must not move the focus either, or a stray Return would take the user out of
    // the field.
    void emptyFieldStartsNothing()
    {
        QFETCH(bool, byReturn);
        resetSearch();
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        if (byReturn)
            QTest::keyClick(field(), Qt::Key_Return);
        else
            field()->searchAction()->trigger();
        QCOMPARE(started.count(), 0);
        QVERIFY(m_focused.isEmpty());
    }

    void clearEmptiesAndStops()
    {
        resetSearch();
        QTest::keyClicks(field(), QStringLiteral("abc"));
        // The clear action is offered while there is text and disappears together with it.
        QVERIFY(field()->clearAction()->isVisible());
        QSignalSpy stopped(&m_toolBar, &NativeToolBar::searchStopped);
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        field()->clearAction()->trigger();
        QCOMPARE(field()->text(), QString());
        // Clearing counts as one change, so three characters vanish with a single stop signal.
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!field()->clearAction()->isVisible());
        // The pane's text is gone too.
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(started.count(), 0);
        // Changing panes loads the text kept for the pane. Going away and back therefore shows
        // that the kept text was emptied and not just the field.
        activate(1);
        activate(0);
        QCOMPARE(field()->text(), QString());
    }

    // The texts are kept without Return, so an unfinished edit survives a change of panes. Pane 0
    // holds "a" and pane 1 "zz", and a search started in pane 1 uses "zz".
    void eachPaneKeepsItsText()
    {
        resetSearch();
        QTest::keyClicks(field(), QStringLiteral("a"));
        activate(1);
        QCOMPARE(field()->text(), QString());
        QTest::keyClicks(field(), QStringLiteral("zz"));
        activate(0);
        QCOMPARE(field()->text(), QStringLiteral("a"));
        activate(1);
        QCOMPARE(field()->text(), QStringLiteral("zz"));
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("zz"));
        activate(0);
    }

    void tabTextIgnoredWhileTyping()
    {
        resetSearch();
        QTest::keyClicks(field(), QStringLiteral("ab"));
        // While an edit is open, a text sent by the active tab must not overwrite what the user
        // types.
        emit Controller::instance()->sendSearchData(QStringLiteral("from tab"));
        QCOMPARE(field()->text(), QStringLiteral("ab"));
        // Return closes the edit, after which the same text from the tab is accepted.
        QTest::keyClick(field(), Qt::Key_Return);
        emit Controller::instance()->sendSearchData(QStringLiteral("from tab"));
        QCOMPARE(field()->text(), QStringLiteral("from tab"));
        // A volume tab sends the empty text.
        emit Controller::instance()->sendSearchData(QString());
        QCOMPARE(field()->text(), QString());
    }

    void tabTextIsThePanesText()
    {
        resetSearch();
        // The text is kept for the pane active at that moment, pane 0, so pane 1 stays empty.
        emit Controller::instance()->sendSearchData(QStringLiteral("kept"));
        activate(1);
        QCOMPARE(field()->text(), QString());
        activate(0);
        QCOMPARE(field()->text(), QStringLiteral("kept"));
        QSignalSpy started(&m_toolBar, &NativeToolBar::searchStarted);
        // A text that came from a tab can be searched for like a typed one.
        field()->searchAction()->trigger();
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("kept"));
    }

    void movedSearchTabTakesTheText()
    {
        resetSearch();
        QTest::keyClicks(field(), QStringLiteral("moved"));
        QTest::keyClick(field(), Qt::Key_Return);
        // Tells the toolbar that the search results changed panes. The text searched for in pane 0
        // becomes the text of pane 1 as well, while pane 0 goes on showing it.
        emit SearchControl::instance()->searchModelMoved();
        settle();
        QCOMPARE(field()->text(), QStringLiteral("moved"));
        activate(1);
        QCOMPARE(field()->text(), QStringLiteral("moved"));
        activate(0);
    }

    void searchEnabling()
    {
        emit Controller::instance()->isSearchEnabled(false);
        settle();
        QVERIFY(!field()->isEnabled());
        // The search field is shared, so the test leaves it enabled.
        emit Controller::instance()->isSearchEnabled(true);
        settle();
        QVERIFY(field()->isEnabled());
    }

    void spacerFollowsTheSidebar_data()
    {
        QTest::addColumn<int>("sidebar");
        QTest::newRow("wide") << 300;
        QTest::newRow("smaller than the offset") << 10;
    }

    void spacerFollowsTheSidebar()
    {
        QFETCH(int, sidebar);
        auto* spacer = child<QWidget>("sidebarSpacer");
        const int offset = spacer->frameGeometry().x();
        // The row with a sidebar of 10 covers the clamp to 0 only if the spacer starts further
        // right. The navigation control in front of it is 60 pixels wide, so a sidebar of 300
        // gives at most 240.
        QVERIFY(offset > 10);
        m_toolBar.onResizeSidebar(sidebar);
        QCOMPARE(spacer->maximumWidth(), std::max(0, sidebar - offset));
        QCOMPARE(spacer->minimumWidth(), std::max(0, sidebar - offset));
    }

    // The look with an empty queue, a journal without resumable uploads and no timer, whose id
    // then reads 0. It has to run before the tests that add items.
    void idleQueueButton()
    {
        QueueButton* queue = queueButton();
        QVERIFY(queue);
        QCOMPARE(queue->toolTip(), QStringLiteral("Queue operations"));
        QCOMPARE(queue->size(), QSize(40, 24));
        QVERIFY(!queue->isEnabled());
        QVERIFY(queue->progressBar()->isHidden());
        QVERIFY(queue->marker()->isHidden());
        QCOMPARE(picture(queue->icon(), 16),
                 picture(IconManager::icon(IconManager::QueueDownArrow, IconManager::ToolBar19), 16));
        QCOMPARE(m_toolBar.progressTimerId(), 0);
    }

    void progressWithOneTimer()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        QueueButton* button = queueButton();
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();

        // One item is enough to start progress: the bar and the marker appear, and the button's
        // picture is removed to make room for them.
        queue->addItem(QStringLiteral("/data/one"), first, 0, 1, false);
        settle();
        QVERIFY(button->isEnabled());
        QVERIFY(!button->progressBar()->isHidden());
        QVERIFY(!button->marker()->isHidden());
        QVERIFY(button->icon().isNull());
        // Running with a total of 0 bytes.
        QCOMPARE(button->progressBar()->minimum(), 0);
        // The maximum is 1 although the total is 0, because a QProgressBar whose minimum and
        // maximum are both 0 turns into an endless busy indicator.
        QCOMPARE(button->progressBar()->maximum(), 1);
        QCOMPARE(button->progressBar()->value(), 0);
        const int timer = m_toolBar.progressTimerId();
        QVERIFY(timer != 0);

        queue->addItem(QStringLiteral("/data/two"), second, 0, 1, false);
        settle();
        // The same id means that the second item joined the running timer. A second timer would
        // tick twice and would not be stopped when the queue ends.
        QCOMPARE(m_toolBar.progressTimerId(), timer);

        // A tick shows the sums of the last count.
        const QUuid operation = QUuid::createUuid();
        // Links the item to the operation that setRunning() names next, so the two calls come in
        // this order with the same pair of ids.
        queue->registerOperation(first, operation);
        queue->setRunning(first, operation);
        // The name begins with the item's id, followed by its path, which is how the record
        // belongs to the first item. The second has no record and adds nothing, so the sums are
        // 1000 and 250.
        m_progressRecords = QJsonArray{QJsonObject{{"name", first.toString() + QStringLiteral(" | /data/one")},
                                                   {"size", 1000},
                                                   {"count", 250},
                                                   {"status", "upload"}}};
        queue->updateTotals();
        // Counting the totals does not touch the bar, which still shows its old maximum of 1. The
        // next tick fetches the sums and sets 1000 and 250.
        QCOMPARE(button->progressBar()->maximum(), 1);
        tick();
        QCOMPARE(button->progressBar()->maximum(), 1000);
        QCOMPARE(button->progressBar()->value(), 250);
        QCOMPARE(m_toolBar.progressTimerId(), timer);

        // Idle again: the picture is back, and the next tick ends the timer.
        queue->finishItem(first);
        queue->finishItem(second);
        settle();
        QVERIFY(button->progressBar()->isHidden());
        QVERIFY(button->marker()->isHidden());
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->icon().isNull());
        // Finishing the last item changes the look at once but leaves the timer alive. The tick
        // after it finds nothing running, ends the timer, and the id falls back to 0.
        QCOMPARE(m_toolBar.progressTimerId(), timer);
        tick();
        QCOMPARE(m_toolBar.progressTimerId(), 0);
        QVERIFY(!button->isEnabled());
        // The totals belong to a singleton, so the records are emptied and counted again to leave
        // nothing behind for the next tests.
        m_progressRecords = QJsonArray();
        queue->updateTotals();
    }

    void interruptedUploadKeepsTheButtonUsable()
    {
        QueueButton* button = queueButton();
        QVERIFY(!button->isEnabled());
        const QString path = m_files.path() + QStringLiteral("/upload.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("12345") == 5);
        // Closed before resumable() reads the modification time, so that both refer to the
        // finished file.
        file.close();

        EventManager::instance().appendEvent(resumable(path));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
        // Usable but not busy: with nothing in the queue the button keeps its idle picture and
        // shows no bar, and a click opens the operations view.
        QVERIFY(button->progressBar()->isHidden());
        QCOMPARE(picture(button->icon(), 16),
                 picture(IconManager::icon(IconManager::QueueDownArrow, IconManager::ToolBar19), 16));
        QSignalSpy opened(&m_toolBar, &ToolBarBase::operationsView);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(opened.count(), 1);

        // Other events do not read the journal again; its next change does.
        QVERIFY(EventManager::instance().save(QJsonArray()));
        emit Controller::instance()->isNewFolderReady(false);
        settle();
        QVERIFY(button->isEnabled());
        emit EventManager::instance().addEvent();
        QTRY_VERIFY_WITH_TIMEOUT(!button->isEnabled(), 60000);
    }

    void queueChangeReadsTheJournal()
    {
        QueueButton* button = queueButton();
        const QString path = m_files.path() + QStringLiteral("/second.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("1") == 1);
        file.close();
        // Saving announces nothing to the button, which is why it is still off in the next check.
        // The queue's updateModel() is what makes it look at the journal.
        QVERIFY(EventManager::instance().save(QJsonArray{resumable(path)}));
        QVERIFY(!button->isEnabled());
        emit QueueOperationManager::instance()->updateModel();
        settle();
        QVERIFY(button->isEnabled());
        QVERIFY(EventManager::instance().save(QJsonArray()));
        emit QueueOperationManager::instance()->updateModel();
        settle();
        QVERIFY(!button->isEnabled());
    }

    // Without a focus function the active pane's shown view takes the focus.
    void searchFocusesTheShownViewOfThePane()
    {
        QWidget pane;
        auto* layout = new QVBoxLayout(&pane);
        // The hidden list comes first in the pane on purpose: taking the first view found, shown
        // or not, would focus the wrong one.
        auto* hidden = new QListView;
        auto* shown = new QTableView;
        layout->addWidget(hidden);
        layout->addWidget(shown);
        hidden->hide();
        // Child widgets count as visible once their parent is shown, so without this neither view
        // would qualify.
        pane.show();
        {
            // Puts the prepared widget in as pane 1 for the length of this block. The second
            // toolbar is built inside it and is given no focus function, which selects the
            // behaviour under test.
            SkovelTest::FakePaneControl panes(&m_left, &pane);
            QMainWindow window;
            NativeToolBar toolBar;
            toolBar.build(&window);
            // Sent after build(), so that the new toolbar hears it. The shared one hears it as
            // well, so pane 0 is restored at the end of the block.
            emit Controller::instance()->currentPanelChanged(1);
            auto* searchField = window.findChild<SearchField*>();
            QVERIFY(searchField);
            QSignalSpy started(&toolBar, &NativeToolBar::searchStarted);
            QTest::keyClicks(searchField, QStringLiteral("q"));
            QTest::keyClick(searchField, Qt::Key_Return);
            QCOMPARE(started.count(), 1);
            // focusWidget() names the child that last asked for the focus inside the pane, so the
            // result does not depend on which window the desktop has activated.
            QCOMPARE(pane.focusWidget(), shown);
            emit Controller::instance()->currentPanelChanged(0);
        }
        // The block's own pane control is destroyed by now, so the shared one is made the instance
        // again for what follows.
        NRQ::Skovel::Core::Operation::PaneControl::setInstance(&m_control);
    }

    // The toolbar's widgets die with the window at the inner brace while the toolbar object stays
    // connected. The signals cover its different handlers: items, navigation, field, pane, tab
    // text, journal and moved search. None of them may reach a deleted widget.
    void windowDeletedFirst()
    {
        NativeToolBar toolBar;
        {
            QMainWindow window;
            toolBar.build(&window);
        }
        Controller* controller = Controller::instance();
        emit controller->isCopyReady(true);
        emit controller->isDeleteReady(true);
        emit controller->isNavigation(true, 1);
        emit controller->isSearchEnabled(false);
        emit controller->currentPanelChanged(1);
        emit controller->sendSearchData(QStringLiteral("x"));
        emit QueueOperationManager::instance()->updateModel();
        emit SearchControl::instance()->searchModelMoved();
        settle();
        QVERIFY(!toolBar.isCopyItemEnabled());
        toolBar.onResizeSidebar(100);
        // The shared toolbar received the same signals, so Copy, Delete, the search field and the
        // active pane are put back.
        emit controller->isCopyReady(false);
        emit controller->isDeleteReady(false);
        emit controller->isSearchEnabled(true);
        emit controller->currentPanelChanged(0);
        settle();
    }

private:
    // Holds the files for the upload tests and removes them from disk when the test object is
    // destroyed.
    QTemporaryDir m_files;
    FakePane m_left;
    FakePane m_right;
    // Takes the addresses of the two panes, so they have to be declared above it.
    SkovelTest::FakePaneControl m_control{&m_left, &m_right};
    QMainWindow m_window;
    NativeToolBar m_toolBar;
    QToolBar* m_qtToolBar = nullptr;
    // The panes for which the toolbar asked for the focus, oldest first; resetSearch() empties it.
    QList<int> m_focused;
    // What the queue's progress source returns. A change takes effect with the next updateTotals()
    // and shows on the button with the tick after that.
    QJsonArray m_progressRecords;
};

SKOVEL_TEST_MAIN(MacToolBarTest)

#include "tst_mactoolbar.moc"
