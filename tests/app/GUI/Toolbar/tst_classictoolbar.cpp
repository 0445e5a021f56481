// The classic toolbar on a main window: its items in order with their pictures and first
// states, the signal each emits when clicked, the controller's ready signals switching
// the operation items (Move only with both Copy and Delete), navigation, the URL request
// and the spacer that follows the sidebar.

#include "GUI/Toolbar/classictoolbar.h"

#include "Core/Operation/controller.h"
#include "Core/Operation/operationmanager.h"
#include "GUI/iconmanager.h"

#include "fakepanes.h"
#include "skoveltest.h"

#include <QAction>
#include <QMainWindow>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using NRQ::Skovel::Core::Operation::Controller;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::ToolBarBase;
using ClassicToolBar = NRQ::Skovel::GUI::Classic::ToolBar;
using TKV::GUI::IconManager;

// Has the signals of a pane and an updateView() that does nothing, so that the pane control can be
// given a left and a right object without any real file views.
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

// One toolbar is built in initTestCase() and used by nearly all tests, which QtTest runs in the
// order of their declaration. items() relies on that order to see the first states, and tests that
// switch items on put them back, because later rows start from disabled ones.
class ClassicToolBarTest : public QObject
{
    Q_OBJECT

private:
    // Returns the first action with this text, or null when there is none. Separators and the
    // spacer are in the same list but match none of the texts asked for.
    QAction* item(const QString& text) const
    {
        const QList<QAction*> actions = m_qtToolBar->actions();
        auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
        return found == actions.end() ? nullptr : *found;
    }

    // Clicks the real button instead of triggering the action, so that a disabled item swallows
    // the click as it would for a user. A failed check here returns from this helper and not from
    // the calling test.
    void click(const QString& text)
    {
        auto* button = qobject_cast<QToolButton*>(m_qtToolBar->widgetForAction(item(text)));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The ready signals are queued, and Move follows one more queued hop.
    static void settle()
    {
        // Three rounds cover the two hops with one to spare. With too few, a check on Move could
        // still see the old state.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Sets both states and waits until they have arrived. With false twice it serves as the reset
    // at the end of a test, and Move then goes off as well.
    void setReady(bool copy, bool remove)
    {
        emit Controller::instance()->isDeleteReady(remove);
        emit Controller::instance()->isCopyReady(copy);
        settle();
    }

private slots:
    void initTestCase()
    {
        // build() makes the QToolBar a child of the window, which is why it can be looked up there
        // afterwards.
        m_toolBar.build(&m_window);
        m_qtToolBar = m_window.findChild<QToolBar*>();
        QVERIFY(m_qtToolBar);
        // The window must stay wide enough for the whole row: QToolBar moves items that do not fit
        // into an extension popup, where the clicks and position checks below would miss them.
        m_window.resize(900, 400);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window, 60000));
    }

    void cleanupTestCase()
    {
        // The order matters: quit() ends the thread's event loop and wait() blocks until the
        // thread is done, which would not happen without the first call. Destroying a QThread that
        // still runs aborts the program.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void toolBarWidget()
    {
        QCOMPARE(m_qtToolBar->windowTitle(), QStringLiteral("Main ToolBar"));
        QCOMPARE(m_window.toolBarArea(m_qtToolBar), Qt::TopToolBarArea);
        QVERIFY(!m_qtToolBar->isMovable());
        QCOMPARE(m_qtToolBar->iconSize(), QSize(24, 24));
        QCOMPARE(m_qtToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(m_qtToolBar->font().weight(), int(QFont::Normal));
        // Compared with a fresh QToolBar, so the test holds for any default size: if that is 13
        // points, 12 are expected here.
        QCOMPARE(m_qtToolBar->font().pointSize(), QToolBar().font().pointSize() - 1);
    }

    void order()
    {
        QStringList texts;
        for (QAction* action : m_qtToolBar->actions()) {
            if (action->isSeparator())
                texts << QStringLiteral("-");
            else if (m_qtToolBar->widgetForAction(action)->objectName() == QLatin1String("sidebarSpacer"))
                texts << QStringLiteral("spacer");
            else
                texts << action->text();
        }
        QCOMPARE(texts, (QStringList{"Back", "Forward", "spacer", "Icon", "List", "Column", "-", "Copy", "Move", "-",
                                     "New Folder", "Delete", "-", "Settings", "FeedBack"}));
    }

    // Settings and FeedBack are the two items usable from the start; the other nine wait for a
    // signal or a view. The picture travels as an int, so the enum needs no meta type, and items()
    // casts it back.
    void items_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("picture");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Back") << "Back" << int(IconManager::Back) << false;
        QTest::newRow("Forward") << "Forward" << int(IconManager::Forward) << false;
        QTest::newRow("Icon") << "Icon" << int(IconManager::IconView) << false;
        QTest::newRow("List") << "List" << int(IconManager::ListView) << false;
        QTest::newRow("Column") << "Column" << int(IconManager::ColumnView) << false;
        QTest::newRow("Copy") << "Copy" << int(IconManager::Copy) << false;
        QTest::newRow("Move") << "Move" << int(IconManager::Transfer) << false;
        QTest::newRow("New Folder") << "New Folder" << int(IconManager::NewFolder) << false;
        QTest::newRow("Delete") << "Delete" << int(IconManager::Delete) << false;
        QTest::newRow("Settings") << "Settings" << int(IconManager::Properties) << true;
        QTest::newRow("FeedBack") << "FeedBack" << int(IconManager::Smile) << true;
    }

    // Runs before any ready signal: the first states.
    void items()
    {
        QFETCH(QString, text);
        QFETCH(int, picture);
        QFETCH(bool, enabled);
        QAction* action = item(text);
        QVERIFY(action);
        QCOMPARE(action->isEnabled(), enabled);
        const QImage expected = IconManager::toolBarIcon(IconManager::Type(picture)).pixmap(24).toImage();
        // Two null images compare equal, so without this check a missing picture on both sides
        // would pass.
        QVERIFY(!expected.isNull());
        QCOMPARE(action->icon().pixmap(24).toImage(), expected);
    }

    // The signals are stored as SIGNAL() strings because a table column cannot hold member
    // pointers of differing types. A misspelt name is therefore noticed when the test runs and not
    // when it compiles.
    void clicks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("Back") << "Back" << QByteArray(SIGNAL(backClicked()));
        QTest::newRow("Forward") << "Forward" << QByteArray(SIGNAL(forwardClicked()));
        QTest::newRow("Copy") << "Copy" << QByteArray(SIGNAL(copyClicked()));
        QTest::newRow("Move") << "Move" << QByteArray(SIGNAL(moveClicked()));
        QTest::newRow("New Folder") << "New Folder" << QByteArray(SIGNAL(newFolderClicked()));
        QTest::newRow("Delete") << "Delete" << QByteArray(SIGNAL(deleteClicked()));
        QTest::newRow("Settings") << "Settings" << QByteArray(SIGNAL(propertiesClicked()));
        QTest::newRow("FeedBack") << "FeedBack" << QByteArray(SIGNAL(feedBackClicked()));
    }

    void clicks()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, signal);
        QAction* action = item(text);
        const bool before = action->isEnabled();
        // Enabled by force, so that the wiring is tested apart from the ready signals. The earlier
        // state comes back at the end for the tests that follow.
        action->setEnabled(true);
        QSignalSpy spy(&m_toolBar, signal.constData());
        click(text);
        QCOMPARE(spy.count(), 1);
        // A disabled item gives nothing.
        action->setEnabled(false);
        click(text);
        QCOMPARE(spy.count(), 1);
        action->setEnabled(before);
    }

    void viewModes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("Icon") << "Icon" << int(ToolBarBase::Icon);
        QTest::newRow("List") << "List" << int(ToolBarBase::List);
        QTest::newRow("Column") << "Column" << int(ToolBarBase::Column);
    }

    void viewModes()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QSignalSpy spy(&m_toolBar, &ToolBarBase::viewModeChanged);
        // The view items start disabled, so the test enables the one it triggers and disables it
        // again afterwards.
        item(text)->setEnabled(true);
        item(text)->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(spy.at(0).at(0).value<ToolBarBase::ViewMode>()), mode);
        item(text)->setEnabled(false);
    }

    // Move is expected to be the logical AND of the two other flags, whichever arrives last: copy
    // true with delete false gives false. The copyFirst column swaps the order of the two signals.
    void enabling_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("copyFirst");
        QTest::addColumn<bool>("move");
        QTest::newRow("copy then delete") << true << true << true << true;
        QTest::newRow("delete then copy") << true << true << false << true;
        QTest::newRow("copy without delete") << true << false << true << false;
        QTest::newRow("delete without copy") << false << true << false << false;
        QTest::newRow("neither") << false << false << true << false;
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
        // Nothing changes before the queued signals are handled.
        QVERIFY(!m_toolBar.isCopyItemEnabled());
        settle();
        QCOMPARE(m_toolBar.isCopyItemEnabled(), copy);
        QCOMPARE(m_toolBar.isDeleteItemEnabled(), remove);
        QCOMPARE(m_toolBar.isMoveItemEnabled(), move);
        // Looks at the action itself too, since the getter alone would not show that the visible
        // item follows.
        QCOMPARE(item(QStringLiteral("Move"))->isEnabled(), move);
        // The next row begins by expecting Copy to be off before its signals are handled, so this
        // reset is part of the test.
        setReady(false, false);
    }

    void copyNotReadyDisablesMoveAgain()
    {
        setReady(true, true);
        QVERIFY(m_toolBar.isMoveItemEnabled());
        // Withdrawing Copy takes Move along, although Delete stays ready and sends no new signal.
        emit Controller::instance()->isCopyReady(false);
        settle();
        QVERIFY(!m_toolBar.isMoveItemEnabled());
        QVERIFY(m_toolBar.isDeleteItemEnabled());
        setReady(false, false);
    }

    void newFolder()
    {
        emit Controller::instance()->isNewFolderReady(true);
        // Still off directly after the signal, which shows that the connection is queued.
        QVERIFY(!m_toolBar.isNewFolderItemEnabled());
        settle();
        QVERIFY(m_toolBar.isNewFolderItemEnabled());
        emit Controller::instance()->isNewFolderReady(false);
        settle();
        QVERIFY(!m_toolBar.isNewFolderItemEnabled());
    }

    // Direction 0 means Back and 1 means Forward. Other values, such as 2, 5 or -1, must leave
    // both items as they were, which is disabled.
    void navigation_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        QTest::newRow("back on") << true << 0 << true << false;
        QTest::newRow("forward on") << true << 1 << false << true;
        QTest::newRow("which 2") << true << 2 << false << false;
        QTest::newRow("which 5") << true << 5 << false << false;
        QTest::newRow("which -1") << true << -1 << false << false;
    }

    void navigation()
    {
        QFETCH(bool, enabled);
        QFETCH(int, which);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        emit Controller::instance()->isNavigation(enabled, which);
        settle();
        QCOMPARE(item(QStringLiteral("Back"))->isEnabled(), back);
        QCOMPARE(item(QStringLiteral("Forward"))->isEnabled(), forward);
        // A signal switches one direction, so clearing both takes two of them.
        emit Controller::instance()->isNavigation(false, 0);
        emit Controller::instance()->isNavigation(false, 1);
        settle();
    }

    void urlRequestFromTheOperationManager()
    {
        QSignalSpy spy(&m_toolBar, &ToolBarBase::createUrls);
        emit OperationManager::instance()->generateUrls();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 60000);
    }

    // The expected width is the sidebar's minus the spacer's own position, but never below 0. If
    // the spacer started at 80, a sidebar of 320 would give 240, one of 120 would give 40, and 5
    // or 0 would give 0.
    void spacerFollowsTheSidebar_data()
    {
        QTest::addColumn<int>("sidebar");
        QTest::newRow("wide") << 320;
        QTest::newRow("narrow") << 120;
        QTest::newRow("smaller than the offset") << 5;
        QTest::newRow("zero") << 0;
    }

    void spacerFollowsTheSidebar()
    {
        QFETCH(int, sidebar);
        auto* spacer = m_qtToolBar->findChild<QWidget*>(QStringLiteral("sidebarSpacer"));
        QVERIFY(spacer);
        // The position depends on the items in front of the spacer and not on its own width, so it
        // is the same for all rows.
        const int offset = spacer->frameGeometry().x();
        // Guards the row with a sidebar of 5: it covers the clamp to 0 only while the offset is
        // larger.
        QVERIFY(offset > 5);
        m_toolBar.onResizeSidebar(sidebar);
        const int expected = std::max(0, sidebar - offset);
        // Equal minimum and maximum fix the width, so the toolbar's layout can neither stretch nor
        // shrink the spacer.
        QCOMPARE(spacer->minimumWidth(), expected);
        QCOMPARE(spacer->maximumWidth(), expected);
        // The next item starts at the sidebar's edge once laid out.
        QTRY_COMPARE_WITH_TIMEOUT(spacer->width(), expected, 60000);
        QAction* icon = item(QStringLiteral("Icon"));
        // A spacer of width 0 cannot push the next item to the sidebar's edge, so the position is
        // checked for positive widths alone.
        if (expected > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_qtToolBar->widgetForAction(icon)->x() >= sidebar, true, 60000);
    }

    void resizeSlotByName()
    {
        auto* spacer = m_qtToolBar->findChild<QWidget*>(QStringLiteral("sidebarSpacer"));
        const int offset = spacer->frameGeometry().x();
        // Looked up by name at run time, so it fails if the method stops being a slot or takes
        // another argument type. Within one thread the call is direct and the width can be read at
        // once: offset + 40 - offset = 40.
        QVERIFY(QMetaObject::invokeMethod(&m_toolBar, "onResizeSidebar", Q_ARG(int, offset + 40)));
        QCOMPARE(spacer->maximumWidth(), 40);
    }

    // The QToolBar dies with its window at the inner brace while the ClassicToolBar object lives
    // on, still connected to the Controller. Signals and calls after that point must find nothing
    // to change, and the getters report false.
    void windowDeletedFirst()
    {
        ClassicToolBar toolBar;
        {
            QMainWindow window;
            toolBar.build(&window);
        }
        setReady(true, true);
        emit Controller::instance()->isNavigation(true, 0);
        settle();
        QVERIFY(!toolBar.isCopyItemEnabled());
        QVERIFY(!toolBar.isMoveItemEnabled());
        toolBar.onResizeSidebar(100);
        // The shared toolbar listens to the same Controller and was switched on too, so it is set
        // back here.
        setReady(false, false);
    }

private:
    // Members are constructed in this order and destroyed in reverse. The panes must come before
    // the control that takes their addresses, and the toolbar goes before the window that holds
    // its widgets.
    FakePane m_left;
    FakePane m_right;
    SkovelTest::FakePaneControl m_control{&m_left, &m_right};
    QMainWindow m_window;
    ClassicToolBar m_toolBar;
    // Not owned: it belongs to the window and is set in initTestCase().
    QToolBar* m_qtToolBar = nullptr;
};

SKOVEL_TEST_MAIN(ClassicToolBarTest)

#include "tst_classictoolbar.moc"
