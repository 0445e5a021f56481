// The tabs of a pane as the user meets them: tab sizes (the hovered or current tab is
// wider with many tabs), the close button under the pointer, the tab menu's commands in
// the focused pane only, tab names and tool tips from the path line, and tabs dragged
// to the other pane's bar, which carry only a kind, an id and a path.

#include "Core/Search/searchcontrol.h"
#include "Core/account.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontentwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabbar.h"
#include "GUI/Panes/tabwidget.h"
#include "Models/Sorting/sortfilterproxymodel.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

using NRQ::Skovel::GUI::PanelContentWidget;
using NRQ::Skovel::GUI::TabBar;
using NRQ::Skovel::GUI::TabWidget;
using NRQ::Skovel::GUI::Menu::TabMenu;
using NRQ::Skovel::Models::Sorting::SortFilterProxyModel;

namespace {

// Two different ids, so that a volume id delivered where an account id belongs, or the reverse,
// fails the comparison.
const QUuid VolumeId(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid AccountId(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));

// Moves the real pointer, then handles pending events so that the bar has reacted to the hover
// before the caller checks it.
void pointAt(QWidget* widget, const QPoint& local)
{
    QCursor::setPos(widget->mapToGlobal(local));
    QCoreApplication::processEvents();
}

void pointAway()
{
    QCursor::setPos(QPoint(5000, 5000));
    QCoreApplication::processEvents();
}

QList<int> tabWidths(TabBar* bar)
{
    QList<int> widths;
    for (int i = 0; i < bar->count(); ++i)
        widths << bar->tabRect(i).width();
    return widths;
}

// deleteLater() only posts an event, and processEvents() called without a running event loop does
// not deliver it. Sending that event type explicitly, with a null receiver meaning all objects,
// makes the deletion happen at a known point.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test gets a fresh window with two panes side by side from init(), and cleanup() destroys
// it. The tab menu and the search control are single shared instances that outlive the window, so
// tests that use them set up focus or spies of their own first.
class TestTabWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Lets signal spies record a model pointer as an argument, which
        // droppedSearchHandsItsModelOver() reads back.
        qRegisterMetaType<QAbstractItemModel*>();
        TabMenu::instance()->build();
    }

    void init()
    {
        // The pointer leaves first, since a hover left over from the previous test would widen a
        // tab or show a close button in the new window.
        pointAway();
        m_window.reset(new QWidget);
        auto* layout = new QHBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_left = new TabWidget(m_window.get());
        m_right = new TabWidget(m_window.get());
        // The fixed width, together with the zero margins and spacing, makes the pixel widths
        // expected in tabSizes() exact.
        m_left->setFixedWidth(900);
        m_right->setFixedWidth(900);
        layout->addWidget(m_left);
        layout->addWidget(m_right);
        m_window->resize(1800, 400);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 60000));
    }

    void cleanup()
    {
        // Deletes the panes and the models parented to the window. Pages already closed with a
        // delayed deletion go in the next step, so nothing of them reaches the following test.
        m_window.reset();
        runDeferredDeletes();
    }

    void tabSizes_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("widths");
        // A pane 900 wide leaves 874 pixels for tabs, and the widths in each row add up to that.
        QTest::newRow("one tab") << 1 << 0 << QList<int>{874};
        QTest::newRow("two tabs") << 2 << 1 << QList<int>{437, 437};
        // 874 is 3 times 291 plus 1. The spare pixel goes to tab 0 here, where it is current, and
        // to tab 2 in the next row, where that one is.
        QTest::newRow("three tabs, remainder to the first") << 3 << 0 << QList<int>{292, 291, 291};
        QTest::newRow("three tabs, remainder to the last") << 3 << 2 << QList<int>{291, 291, 292};
        // The current tab takes 262 pixels and the other four share the remaining 612, 153 each.
        QTest::newRow("five tabs, the current one wide") << 5 << 1 << QList<int>{153, 262, 153, 153, 153};
    }

    void tabSizes()
    {
        QFETCH(int, tabs);
        QFETCH(int, current);
        QFETCH(QList<int>, widths);
        addTabs(m_left, tabs);
        m_left->setCurrentIndex(current);
        QCoreApplication::processEvents();
        QCOMPARE(m_left->tabBar()->height(), 26);
        QCOMPARE(tabWidths(m_left->tabBar()), widths);
    }

    void hoveredTabIsWideWhileThePointerIsInTheBar()
    {
        addTabs(m_left, 5);
        m_left->setCurrentIndex(0);
        TabBar* bar = m_left->tabBar();
        // Tab 0 is still the wide one here, so tab 3 covers 568 to 720 and its centre is 644. Once
        // tab 3 widens it covers 459 to 720, which still holds the pointer, so the hover does not
        // jump to a neighbour.
        pointAt(bar, bar->tabRect(3).center());
        QCOMPARE(bar->requestIndex(), 3);
        QCOMPARE(tabWidths(bar), (QList<int>{153, 153, 153, 262, 153}));

        pointAway();
        // With no tab hovered the extra width returns to the current tab, 0.
        QCOMPARE(tabWidths(bar), (QList<int>{262, 153, 153, 153, 153}));
    }

    void closeButtonFollowsThePointer()
    {
        addTabs(m_left, 2);
        TabBar* bar = m_left->tabBar();
        pointAt(bar, bar->tabRect(1).center());
        QVERIFY(bar->closeButton()->isVisible());
        const QRect tab = bar->tabRect(1);
        // The button sits 4 pixels in from the tab's top left corner. With its 18 pixels that
        // leaves 4 below it in the bar's height of 26.
        QCOMPARE(bar->closeButton()->geometry(), QRect(tab.topLeft() + QPoint(4, 4), QSize(18, 18)));

        pointAway();
        QVERIFY(!bar->closeButton()->isVisible());
    }

    void oneTabNeverShowsTheCloseButton()
    {
        addTabs(m_left, 1);
        TabBar* bar = m_left->tabBar();
        pointAt(bar, bar->tabRect(0).center());
        QVERIFY(!bar->closeButton()->isVisible());
    }

    void closeButtonClosesTheTabUnderThePointer()
    {
        addTabs(m_left, 3);
        TabBar* bar = m_left->tabBar();
        QSignalSpy removed(m_left, &TabWidget::removedTab);
        pointAt(bar, bar->tabRect(1).center());
        QVERIFY(bar->closeButton()->isVisible());
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        // Waits for the count instead of checking at once, so the test holds whether the tab
        // closes within the click or later from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(m_left->count(), 2, 60000);
        QCOMPARE(removed.takeFirst(), QVariantList{1});
    }

    void closeButtonStaysHiddenOverTheFirstTabAfterAClose()
    {
        addTabs(m_left, 3);
        TabBar* bar = m_left->tabBar();
        // 12 pixels in from the left is over the button itself, which spans 4 to 21. After the
        // close the pointer has not moved and lies over the tab that took position 0, and still
        // the button must not come back.
        pointAt(bar, QPoint(bar->tabRect(0).left() + 12, bar->tabRect(0).center().y()));
        QVERIFY(bar->closeButton()->isVisible());
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_left->count(), 2, 60000);
        QCoreApplication::processEvents();
        QVERIFY(!bar->closeButton()->isVisible());
    }

    void closingATabEmitsAndDeletesItsPageLater()
    {
        addTabs(m_left, 2);
        QPointer<QWidget> page = m_left->widget(0);
        QSignalSpy removed(m_left, &TabWidget::removedTab);
        QSignalSpy counted(m_left, &TabWidget::countTabsChanged);
        m_left->onCloseTab(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(m_left->count(), 1);
        // The page outlives the call, so code still running in it when its tab closes does not
        // lose its object. The QPointer turns null once the delayed deletion runs.
        QVERIFY(page);
        runDeferredDeletes();
        QVERIFY(!page);

        // Closing a position without a tab removes nothing but still emits both signals, so a
        // receiver of removedTab can be given an index that never had a tab.
        m_left->onCloseTab(7);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(counted.count(), 2);
        QCOMPARE(m_left->count(), 1);
    }

    void addAndInsertReportTheCount()
    {
        QSignalSpy counted(m_left, &TabWidget::countTabsChanged);
        QCOMPARE(m_left->addTab(new PanelContentWidget, QString()), 0);
        // Inserting at 0 puts the new page ahead of the existing one, and the return value is the
        // position it got.
        QCOMPARE(m_left->insertTab(0, new PanelContentWidget, QString()), 0);
        QCOMPARE(counted.count(), 2);
    }

    void newTabButtonAsksForATab()
    {
        addTabs(m_left, 1);
        QSignalSpy asked(m_left, &TabWidget::addNewTab);
        auto* button = qobject_cast<QPushButton*>(m_left->cornerWidget(Qt::TopRightCorner));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 60000);
    }

    void menuCommandsActInTheFocusedPaneOnly()
    {
        addTabs(m_left, 3);
        addTabs(m_right, 3);
        m_left->setCurrentIndex(2);
        m_right->setCurrentIndex(2);
        // Focus decides which pane obeys the shared menu. The right pane has the same tabs and the
        // same current index, so a command reaching both would show there.
        focusView(m_left);

        // From the last tab, 2, next wraps round to 0, and previous then wraps back to 2.
        TabMenu::instance()->action(TabMenu::ShowNextTab)->trigger();
        QCOMPARE(m_left->currentIndex(), 0);
        QCOMPARE(m_right->currentIndex(), 2);
        TabMenu::instance()->action(TabMenu::ShowPreviousTab)->trigger();
        QCOMPARE(m_left->currentIndex(), 2);

        TabMenu::instance()->action(TabMenu::CloseTab)->trigger();
        QCOMPARE(m_left->count(), 2);
        QCOMPARE(m_right->count(), 3);
        // The view that had the focus went with the closed tab, so the pane has to keep the focus
        // for its next menu command to work.
        QVERIFY(m_left->hasPaneFocus());
        QVERIFY(!m_right->hasPaneFocus());
    }

    void closeOtherTabsLeavesTheCurrentOne()
    {
        addTabs(m_left, 5);
        QPointer<QWidget> middle = m_left->widget(2);
        m_left->setCurrentIndex(2);
        focusView(m_left);
        TabMenu::instance()->action(TabMenu::CloseOtherTabs)->trigger();
        QCOMPARE(m_left->count(), 1);
        // Comparing the page itself shows that the right tab survived, now at position 0 instead
        // of 2. A count of 1 alone would not.
        QCOMPARE(m_left->widget(0), middle.data());
    }

    void menuOffersTabCommandsOnlyWithSeveralTabs_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one tab") << 1 << false;
        QTest::newRow("two tabs") << 2 << true;
    }

    void menuOffersTabCommandsOnlyWithSeveralTabs()
    {
        QFETCH(int, tabs);
        QFETCH(bool, enabled);
        addTabs(m_left, tabs);
        addTabs(m_right, 3);
        focusView(m_left);
        // Stands in for the menu asking the panes for their state. The right pane has three tabs
        // in both rows, so a disabled command in the first row shows that only the focused pane
        // was consulted.
        emit TabMenu::instance()->updateState();
        for (TabMenu::Action action :
             {TabMenu::ShowPreviousTab, TabMenu::ShowNextTab, TabMenu::CloseTab, TabMenu::CloseOtherTabs})
            QCOMPARE(TabMenu::instance()->action(action)->isEnabled(), enabled);
        QVERIFY(TabMenu::instance()->action(TabMenu::NewTab)->isEnabled());
    }

    void tabTakesNameAndToolTipFromItsPathLine()
    {
        addTabs(m_left, 1);
        m_left->pathLine(0)->setPath(QStringLiteral("/photos/2019"), QStringLiteral("Photos"), 2, AccountId, false);
        m_left->updateTabText(0);
        QCOMPARE(m_left->tabText(0), QStringLiteral("2019"));
        // The bar keeps the full name as tab data beside the visible text. Here the two agree;
        // they differ once a long name is shortened.
        QCOMPARE(m_left->tabBar()->tabData(0).toString(), QStringLiteral("2019"));
        QCOMPARE(m_left->tabToolTip(0), QStringLiteral("/photos/2019"));
        QCOMPARE(m_left->tabBar()->tabTextColor(0), QColor(123, 115, 115));
    }

    void longNamesAreElidedInTheMiddle()
    {
        addTabs(m_left, 5);
        // 77 characters cannot fit a tab 153 pixels wide, which is what tab 1 gets while tab 0 is
        // current.
        const QString name = QStringLiteral("beginning-") + QString(60, QLatin1Char('x')) + QStringLiteral("-ending");
        m_left->pathLine(1)->setPath(QStringLiteral("/") + name, QStringLiteral("Photos"), 2, AccountId, false);
        m_left->updateTabText(1);
        const QString shown = m_left->tabText(1);
        QVERIFY(shown.startsWith(QStringLiteral("beg")));
        QVERIFY(shown.endsWith(QStringLiteral("ing")));
        // U+2026 is the ellipsis that replaces the middle of the name.
        QVERIFY(shown.contains(QChar(0x2026)));
        QCOMPARE(m_left->tabBar()->tabData(1).toString(), name);
    }

    void lookupsFallBackToTheLastTabFound()
    {
        QVERIFY(!m_left->pathLine(0));
        QVERIFY(!m_left->view(3));
        addTabs(m_left, 1);
        auto* page = qobject_cast<PanelContentWidget*>(m_left->widget(0));
        QCOMPARE(m_left->pathLine(0), page->pathLine());
        QCOMPARE(m_left->view(0), page->view());
        // There is no tab 9, so the lookup answers with the page found by the call before it, that
        // of tab 0.
        QCOMPARE(m_left->pathLine(9), page->pathLine());
        QCOMPARE(m_left->view(9), page->view());
        m_left->onCloseTab(0);
        // Until the delayed deletion runs the closed page still exists, so the null results below
        // are checked after it.
        runDeferredDeletes();
        // Never a dangling result once that tab is gone.
        QVERIFY(!m_left->pathLine(9));
        QVERIFY(!m_left->view(9));
    }

    void localTabDragCarriesKindIdAndPathOnly()
    {
        addTabs(m_left, 2);
        auto* local = new NRQ::Skovel::Models::MainFileSystemModel(VolumeId, m_window.get());
        local->setCurrentPath(QDir::homePath());
        // The dragged tab is also made current, and the other tab gets no model, so the values
        // checked below can only come from this one.
        show(m_left, 1, local, 1);
        m_left->setCurrentIndex(1);
        std::unique_ptr<QMimeData> data(m_left->tabBar()->createDragData());
        QVERIFY(data);
        // The data travels as properties on the object, not as mime formats, so another
        // application receiving the drag finds nothing to read.
        QVERIFY(data->formats().isEmpty());
        QCOMPARE(propertyNames(*data), expectedNames());
        QCOMPARE(data->property("StorageType").toInt(), 1);
        QCOMPARE(data->property("IsSearch").toBool(), false);
        QCOMPARE(data->property("ID").toUuid(), VolumeId);
        QCOMPARE(data->property("PATH").toString(), QDir::homePath());
    }

    void accountTabDragCarriesNoAccountSettings()
    {
        AccountsTest::reset();
        const QSharedPointer<NRQ::Skovel::Core::Account> account = NRQ::Skovel::Core::Account::fromStored(
            AccountsTest::record(AccountId.toString(), QStringLiteral("Photos"), QStringLiteral("AmazonS3")));
        QVERIFY(account);
        addTabs(m_left, 1);
        auto* cloud = new NRQ::Skovel::Models::CloudContentModel(account, AccountId, m_window.get());
        // path() gives access to the stored path itself. Its trailing slash has to arrive
        // unchanged in PATH.
        cloud->path() = QStringLiteral("photos/2019/");
        show(m_left, 0, cloud, 2);
        std::unique_ptr<QMimeData> data(m_left->tabBar()->createDragData());
        QVERIFY(data);
        QVERIFY(data->formats().isEmpty());
        // Compares the complete set of names, so an account setting added as a further property
        // fails here.
        QCOMPARE(propertyNames(*data), expectedNames());
        QCOMPARE(data->property("StorageType").toInt(), 2);
        QCOMPARE(data->property("ID").toUuid(), AccountId);
        QCOMPARE(data->property("PATH").toString(), QStringLiteral("photos/2019/"));
    }

    void searchTabDrag_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("drags");
        // A lone search tab yields no drag data at all, unlike the lone account tab above.
        QTest::newRow("the only tab") << 1 << false;
        QTest::newRow("one of two") << 2 << true;
    }

    void searchTabDrag()
    {
        QFETCH(int, tabs);
        QFETCH(bool, drags);
        addTabs(m_left, tabs);
        auto* search = new NRQ::Skovel::Models::SearchModel(QUuid::createUuid(), m_window.get());
        search->setStorageId(VolumeId);
        search->setRootDir(QStringLiteral("/home/user"));
        show(m_left, 0, search, 3);
        m_left->setCurrentIndex(0);
        std::unique_ptr<QMimeData> data(m_left->tabBar()->createDragData());
        QCOMPARE(bool(data), drags);
        if (!drags)
            return;
        QCOMPARE(propertyNames(*data), expectedNames());
        QCOMPARE(data->property("IsSearch").toBool(), true);
        QCOMPARE(data->property("StorageType").toInt(), search->storageType());
        // ID is the storage being searched, not the random id the search model was created with.
        QCOMPARE(data->property("ID").toUuid(), VolumeId);
        QCOMPARE(data->property("PATH").toString(), QStringLiteral("/home/user"));
        // The model pointer is not among the properties; the source bar holds it for the drop.
        QCOMPARE(m_left->tabBar()->draggedSearchModel(), search);
    }

    void dropOnTheOtherPane_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("left");
        // The last tab of a pane stays, so the pane is not emptied and the count remains 1. With
        // three tabs the dragged one goes and two are left.
        QTest::newRow("the only tab is copied") << 1 << 1;
        QTest::newRow("one of several moves") << 3 << 2;
    }

    void dropOnTheOtherPane()
    {
        QFETCH(int, tabs);
        QFETCH(int, left);
        addTabs(m_left, tabs);
        addTabs(m_right, 1);
        QSignalSpy inserted(m_right->tabBar(), &TabBar::insertNewTab);
        // The same four properties that createDragData() sets, built by hand so that the test
        // depends on the drop alone.
        QMimeData data;
        data.setProperty("StorageType", 1);
        data.setProperty("IsSearch", false);
        data.setProperty("ID", VolumeId);
        data.setProperty("PATH", QStringLiteral("/data"));
        m_right->tabBar()->dropTab(&data, m_left->tabBar(), -1);
        QCOMPARE(inserted.count(), 1);
        // The arguments are position, storage type, id and path. Position -1 is passed on as it
        // came.
        QCOMPARE(inserted.at(0), (QVariantList{-1, 1, VolumeId, QStringLiteral("/data")}));
        QCOMPARE(m_left->count(), left);
    }

    void droppedSearchHandsItsModelOver()
    {
        addTabs(m_left, 2);
        addTabs(m_right, 1);
        auto* search = new NRQ::Skovel::Models::SearchModel(QUuid::createUuid(), m_window.get());
        search->setStorageId(VolumeId);
        search->setRootDir(QStringLiteral("/home/user"));
        show(m_left, 0, search, 3);
        m_left->setCurrentIndex(0);
        // Made by the left bar and not by hand, because the search model is held by that bar and
        // is missing from the data.
        std::unique_ptr<QMimeData> data(m_left->tabBar()->createDragData());
        QSignalSpy inserted(m_right->tabBar(), &TabBar::insertNewTab);
        QSignalSpy handed(m_right->tabBar(), &TabBar::setSearchModel);
        QSignalSpy moved(NRQ::Skovel::Core::Search::SearchControl::instance(),
                         &NRQ::Skovel::Core::Search::SearchControl::searchModelMoved);
        m_right->tabBar()->dropTab(data.get(), m_left->tabBar(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(3).toString(), QStringLiteral("/home/user"));
        QCOMPARE(handed.count(), 1);
        // The very same model object is handed over, so the search goes on in the other pane with
        // its results instead of starting again.
        QCOMPARE(handed.at(0).at(0).value<QAbstractItemModel*>(), search);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(m_right->tabBar()->draggedSearchModel(), search);
    }

    void dropFromOutsideTheApplicationIsIgnored()
    {
        addTabs(m_right, 2);
        QSignalSpy inserted(m_right->tabBar(), &TabBar::insertNewTab);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        TabBar* bar = m_right->tabBar();
        // A drop without a tab bar as its source, straight to the bar.
        QDropEvent drop(bar->tabRect(1).center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // event() is protected in widgets but public in QObject. Calling it through the base still
        // runs the bar's own handler, since the method is virtual.
        static_cast<QObject*>(bar)->event(&drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(m_right->count(), 2);
    }

    void dropOnItsOwnBarMovesTheCurrentTab()
    {
        addTabs(m_left, 3);
        QPointer<QWidget> first = m_left->widget(0);
        m_left->setCurrentIndex(0);
        QSignalSpy inserted(m_left->tabBar(), &TabBar::insertNewTab);
        // Empty data is enough: within one bar the tab is moved by position and nothing is read to
        // build a new one.
        QMimeData data;
        m_left->tabBar()->dropTab(&data, m_left->tabBar(), 2);
        QCOMPARE(m_left->widget(2), first.data());
        // The tab is already last, and a drop at -1 leaves it there.
        m_left->tabBar()->dropTab(&data, m_left->tabBar(), -1);
        QCOMPARE(m_left->widget(2), first.data());
        QCOMPARE(inserted.count(), 0);
    }

private:
    static QList<QByteArray> expectedNames()
    {
        return {"StorageType", "IsSearch", "ID", "PATH"};
    }

    // Puts the expected names first in their fixed order and any others after them, so the
    // comparison does not depend on the order in which they were set. With ID, extra and
    // StorageType the result is StorageType, ID, extra; a missing or an additional name therefore
    // fails.
    static QList<QByteArray> propertyNames(const QMimeData& data)
    {
        QList<QByteArray> names = data.dynamicPropertyNames();
        QList<QByteArray> ordered;
        for (const QByteArray& name : expectedNames()) {
            if (names.removeAll(name))
                ordered << name;
        }
        return ordered + names;
    }

    void addTabs(TabWidget* tabs, int count)
    {
        for (int i = 0; i < count; ++i)
            tabs->addTab(new PanelContentWidget, QString());
        // Lets the bar lay itself out, as callers read tab rectangles and point at them right
        // after.
        QCoreApplication::processEvents();
    }

    // Shows a model in a tab through a sorting proxy, as a view there expects. The tab at index
    // must already exist.
    void show(TabWidget* tabs, int index, QAbstractItemModel* source, int kind)
    {
        source->setProperty("ModelType", kind);
        auto* proxy = new SortFilterProxyModel(m_window.get());
        // Both the source and the proxy carry the kind, and they get it before the view sees the
        // model, so whatever reacts to the new model can already read it.
        proxy->setProperty("ModelType", kind);
        proxy->setSourceModel(source);
        tabs->view(index)->setModel(proxy);
    }

    void focusView(TabWidget* tabs)
    {
        m_window->activateWindow();
        // A widget gets keyboard focus only in an active window, so the activation has to be
        // complete before setFocus() can be checked.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 60000));
        QTableView* view = tabs->view(tabs->currentIndex());
        view->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 60000);
    }

    // Owns the whole widget tree, including both panes and the models and proxies parented to it.
    std::unique_ptr<QWidget> m_window;
    // Both panes belong to the window, so these pointers are valid from init() until cleanup() and
    // are not deleted here.
    TabWidget* m_left = nullptr;
    TabWidget* m_right = nullptr;
};

SKOVEL_TEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"
