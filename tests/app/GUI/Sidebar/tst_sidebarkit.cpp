// The sidebar kit: the header's toggle and its add button (kept visible while no account
// is stored, popping the provider list up and relaying the pick), group positions in the
// sidebar with the spacer and logo below, the shortening label, the static rows, and the
// selection coordinator enabling the account actions.

#include "GUI/Sidebar/elidedlabel.h"
#include "GUI/Sidebar/selectioncontrol.h"
#include "GUI/Sidebar/sidebargroupitem.h"
#include "GUI/Sidebar/sidebargroupstaticwidget.h"
#include "GUI/Sidebar/sidebargrouptitle.h"
#include "GUI/Sidebar/sidebarmenus.h"
#include "GUI/Sidebar/sidebarwidget.h"
#include "GUI/Widgets/logo.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace TKV::GUI;
using namespace AccountsTest;

namespace {

// Fixed rather than random, so that a test can store the account and later remove or select it by
// the same value.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");

// A provider list as the main window hands one in: entries that name their type.
class ProviderList : public QMenu
{
    Q_OBJECT

public:
    ProviderList()
    {
        // The order is part of the contract with addButtonPopsTheProviderListUp(), which picks by
        // position: action 0 stands for TypeMinio and action 1 for TypeAmazonS3.
        for (auto type : {NRQ::Cloud::TypeMinio, NRQ::Cloud::TypeAmazonS3}) {
            QAction* action = addAction(NRQ::Cloud::cloudTypeName(type));
            // The type is captured by value because the loop variable is gone by the time an
            // action fires.
            connect(action, &QAction::triggered, this, [this, type]() { emit selectedCloudType(type); });
        }
    }

signals:
    void selectedCloudType(NRQ::Cloud::Type type);
};

// Built on request, since a QPixmap may not be created before the application object exists, which
// rules out a namespace constant. A new pixmap has undefined contents, hence the fill.
QPixmap picture()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return pixmap;
}

} // namespace

// The tests share process-wide state: the account store, SidebarMenus and SelectionControl. init()
// resets before a test function and cleanup() takes the provider list back after it, so a test
// that hands other local objects to a singleton has to withdraw them itself.
class TestSidebarKit : public QObject
{
    Q_OBJECT

private slots:
    void init() { reset(); }

    // QtTest calls this after a test function even when a check made it return early. The list is
    // a local of its test and already destroyed by then, so the singleton must not keep the
    // pointer.
    void cleanup() { SidebarMenus::instance()->setProviderList(nullptr); }

    void toggleCollapsesAndShows()
    {
        SidebarGroupTitle title(QStringLiteral("Devices"), nullptr);
        // This show is the title's own signal carrying the new state as a bool, not
        // QWidget::show().
        QSignalSpy shows(&title, &SidebarGroupTitle::show);
        QCOMPARE(title.toggleLabel()->text(), QStringLiteral("Hide"));
        QTest::mouseClick(title.toggleLabel(), Qt::LeftButton);
        QCOMPARE(title.toggleLabel()->text(), QStringLiteral("Show"));
        QTest::mouseClick(title.toggleLabel(), Qt::LeftButton);
        QCOMPARE(title.toggleLabel()->text(), QStringLiteral("Hide"));
        // Two clicks give two signals: the first collapses the group and carries false, the second
        // opens it again and carries true.
        QCOMPARE(shows.count(), 2);
        QCOMPARE(shows.at(0).first().toBool(), false);
        QCOMPARE(shows.at(1).first().toBool(), true);
        // A disabled header does not toggle.
        title.setEnabled(false);
        QTest::mouseClick(title.toggleLabel(), Qt::LeftButton);
        QCOMPARE(shows.count(), 2);
    }

    // Goes through three states: with no account the add button shows without hovering, with one
    // stored both labels show just while the pointer is over the header, and after the removal the
    // add button is back for good.
    void addButtonStaysWhileNoAccountIsStored()
    {
        QWidget host;
        auto* title = new SidebarGroupTitle(QStringLiteral("Connections"), &host);
        title->setButton(picture(), true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, 60000));
        QVERIFY(title->buttonLabel()->isVisible());
        QVERIFY(!title->toggleLabel()->isVisible());

        QVERIFY(add(IdA, "First", "AmazonS3"));
        QTRY_VERIFY_WITH_TIMEOUT(!title->buttonLabel()->isVisible(), 60000);
        // hover() delivers its event before it returns, so the visibility can be checked at once,
        // unlike the changes that follow the account store.
        hover(title, true);
        QVERIFY(title->buttonLabel()->isVisible());
        QVERIFY(title->toggleLabel()->isVisible());
        hover(title, false);
        QVERIFY(!title->buttonLabel()->isVisible());
        QVERIFY(!title->toggleLabel()->isVisible());

        // Has to exist before removeAccount() is called: a modal box opened inside that call
        // blocks the test until something presses Ok.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(IdA)));
        QTRY_VERIFY_WITH_TIMEOUT(title->buttonLabel()->isVisible(), 60000);
    }

    void addButtonPopsTheProviderListUp()
    {
        QWidget host;
        auto* title = new SidebarGroupTitle(QStringLiteral("Connections"), &host);
        title->setButton(picture(), true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, 60000));
        // The provider type is no registered meta type: recorded by hand.
        QList<int> requests;
        connect(title, &SidebarGroupTitle::buttonClicked, this, [&](NRQ::Cloud::Type type) { requests << type; });

        // Without a list the request names the edition's own provider.
        QTest::mouseClick(title->buttonLabel(), Qt::LeftButton);
        QCOMPARE(requests.count(), 1);
        // Taking the entry out leaves the list empty, so the count of 0 checked after the next
        // click shows that opening the menu is not a request by itself.
        QCOMPARE(requests.takeFirst(), int(NRQ::Cloud::TypePellox));

        ProviderList list;
        SidebarMenus::instance()->setProviderList(&list);
        QTest::mouseClick(title->buttonLabel(), Qt::LeftButton);
        // The cast gives both sides the same pointer type, which QCOMPARE needs. The click has
        // returned while the menu is still open, so the popup does not block its caller.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), static_cast<QWidget*>(&list), 60000);
        QCOMPARE(requests.count(), 0);
        list.actions().at(0)->trigger();
        // Triggering an action from code does not close its menu, and an open popup would go on
        // catching the mouse input of later steps.
        list.close();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first(), int(NRQ::Cloud::TypeMinio));

        // Every header relays a pick in the shared list.
        SidebarGroupTitle other(QStringLiteral("Devices"), nullptr);
        QList<int> relayed;
        connect(&other, &SidebarGroupTitle::buttonClicked, this, [&](NRQ::Cloud::Type type) { relayed << type; });
        list.actions().at(1)->trigger();
        QCOMPARE(relayed, QList<int>{int(NRQ::Cloud::TypeAmazonS3)});
        // The lambdas write to local lists that are destroyed before the titles are, as they were
        // declared later. Their context object is the test itself, which lives on, so the
        // connections are cut by hand.
        disconnect(title, nullptr, this, nullptr);
        disconnect(&other, nullptr, this, nullptr);
    }

    void groupsReportTheirPosition()
    {
        SidebarWidget sidebar;
        auto* devices = new SidebarGroupStaticWidget(QStringLiteral("Devices"), nullptr);
        auto* connections = new SidebarGroupStaticWidget(QStringLiteral("Connections"), nullptr);
        sidebar.addGroup(devices);
        sidebar.addGroup(connections);
        // A null group adds nothing: the layout still counts 4 entries, namely two groups, the
        // spacer and the logo.
        sidebar.addGroup(nullptr);
        QLayout* layout = sidebar.layout();
        QCOMPARE(layout->count(), 4);
        QCOMPARE(layout->indexOf(devices), 0);
        QCOMPARE(layout->indexOf(connections), 1);
        QVERIFY(layout->itemAt(2)->spacerItem());
        QVERIFY(qobject_cast<NRQ::Skovel::GUI::Logo::Logo*>(layout->itemAt(3)->widget()));

        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        devices->insertItem(0, picture(), QStringLiteral("Disk"), first);
        connections->insertItem(0, picture(), QStringLiteral("Account"), second);
        sidebar.resize(200, 300);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar, 60000));
        QSignalSpy picks(&sidebar, &SidebarWidget::activated);
        // The second group is clicked first, so the expected picks are position 1 with its id,
        // then position 0 with the other. A position taken from click order would fail here.
        QTest::mouseClick(connections->items().at(0), Qt::LeftButton);
        QTest::mouseClick(devices->items().at(0), Qt::LeftButton);
        QCOMPARE(picks.count(), 2);
        QCOMPARE(picks.at(0).at(0).toInt(), 1);
        QCOMPARE(picks.at(0).at(1).toUuid(), second);
        QCOMPARE(picks.at(1).at(0).toInt(), 0);
        QCOMPARE(picks.at(1).at(1).toUuid(), first);
        // One highlight across the groups.
        QCOMPARE(background(devices->items().at(0)), QColor(188, 188, 188));
        QCOMPARE(background(connections->items().at(0)), QColor(236, 236, 236));
        // Position 5 does not exist with two groups and the id belongs to no row, so activating it
        // leaves no row highlighted.
        sidebar.activate(5, QVariant::fromValue(QUuid::createUuid()));
        QCOMPARE(background(devices->items().at(0)), QColor(236, 236, 236));

        // Collapsing takes the rows out; removing a row deletes it later.
        devices->onShow(false);
        QVERIFY(devices->items().at(0)->isHidden());
        devices->onShow(true);
        QVERIFY(!devices->items().at(0)->isHidden());
        // A QPointer turns null when its object is destroyed. It shows the two stages of a
        // removal: the row leaves items() at once, while the widget itself goes later, once events
        // run.
        QPointer<SidebarGroupItem> gone = devices->items().at(0);
        devices->removeItem(0);
        QVERIFY(devices->items().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 60000);
    }

    void sidebarReportsResizes()
    {
        SidebarWidget sidebar;
        QSignalSpy resized(&sidebar, &SidebarWidget::resized);
        sidebar.resize(180, 200);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar, 60000));
        QVERIFY(resized.count() >= 1);
        // Showing a window may resize it more than once depending on the platform, so the test
        // compares with the count so far instead of expecting an exact number.
        const int before = resized.count();
        sidebar.resize(240, 200);
        QTRY_VERIFY_WITH_TIMEOUT(resized.count() > before, 60000);
    }

    void elidedLabelShortensToItsWidth()
    {
        const QString text = QStringLiteral("A label whose text is far too long for it");
        ElidedLabel label;
        label.setText(text);
        label.resize(60, 20);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label, 60000));
        // U+2026 is the single ellipsis character, not three dots. The full text stays reachable
        // through the tooltip.
        QVERIFY(label.elidedText().endsWith(QChar(0x2026)));
        QCOMPARE(label.toolTip(), text);
        // The width is measured with the label's own font plus 20 pixels to spare, so the whole
        // text fits whatever font the platform picks.
        label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
        QTRY_COMPARE_WITH_TIMEOUT(label.elidedText(), text, 60000);
        QSignalSpy clicks(&label, &ElidedLabel::clicked);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        // With the Ignored policy a layout disregards the width hint, so a long text cannot force
        // the label, and the sidebar around it, to stay wide.
        QCOMPARE(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }

    void selectionEnablesTheAccountActions()
    {
        QAction edit(QStringLiteral("Edit..."));
        QAction remove(QStringLiteral("Delete..."));
        SidebarMenus::instance()->setAccountActions(&edit, &remove);
        QVERIFY(add(IdA, "First", "AmazonS3"));
        QSignalSpy changes(SelectionControl::instance(), &SelectionControl::changeSelection);
        SelectionControl::instance()->select(QUuid(IdA));
        QVERIFY(edit.isEnabled());
        QVERIFY(remove.isEnabled());
        // A random id matches no stored account: both actions go off, yet the change is still
        // announced, which makes two signals in all.
        SelectionControl::instance()->select(QUuid::createUuid());
        QVERIFY(!edit.isEnabled());
        QVERIFY(!remove.isEnabled());
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.first().first().toUuid(), QUuid(IdA));
        // The singleton holds pointers to two local actions, so they are withdrawn before the
        // function ends.
        SidebarMenus::instance()->setAccountActions(nullptr, nullptr);
    }

private:
    // Sends the event directly to the widget, which keeps the result independent of where the real
    // pointer is.
    static void hover(QWidget* widget, bool in)
    {
        QEvent event(in ? QEvent::Enter : QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    // Reads the colour from the palette and not from painted pixels, so a highlight has to be set
    // through the Window role to be seen here.
    static QColor background(QWidget* widget) { return widget->palette().color(QPalette::Window); }
};

// The .moc include that follows is needed because classes with Q_OBJECT are defined in this source
// file and not in a header.
SKOVEL_TEST_MAIN(TestSidebarKit)

#include "tst_sidebarkit.moc"
