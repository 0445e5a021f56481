// The Devices group over volumes of the test's own: the volumes listed root first with
// eject buttons on the disks only, an eject click reaching the watcher's unmount request
// (recorded, nothing unmounted) and the row going with the watcher's report, the root
// announced once, picks reporting the volume id, and one highlight shared with the
// Connections group in a sidebar.

#include "GUI/Sidebar/accountsidebargroup.h"
#include "GUI/Sidebar/devicessidebargroup.h"
#include "GUI/Sidebar/selectioncontrol.h"
#include "GUI/Sidebar/sidebargroupmodeldelegate.h"
#include "GUI/Sidebar/sidebarwidget.h"
#include "Models/mountpointmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::GUI::AccountSidebarGroup;
using NRQ::Skovel::GUI::DevicesSidebarGroup;
using TKV::GUI::SidebarGroupModelWidget;
using namespace AccountsTest;

// Volumes are put in and taken out through VolumesTest, while unmount requests are collected in
// m_requests instead of being carried out. A removal therefore has two halves that a test drives
// apart: the click that makes the request, and the watcher's report that takes the row away.
// Groups are locals of the tests, so each one starts from the volumes present when it is built.
class TestDevicesSidebarGroup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_requests = VolumesTest::recordRequests(); }

    // The account store is emptied too, because one test adds an account. Dropping the result of
    // take() discards requests left by an earlier test, so later checks see their own requests
    // alone.
    void init()
    {
        reset();
        VolumesTest::clear();
        m_requests->take();
    }

    void cleanup() { VolumesTest::clear(); }

    void volumesWithEjectButtons()
    {
        VolumesTest::addRoot();
        // The returned string identifies the disk from here on: in idOf(), in the text of the
        // request and in the watcher's removal.
        const QString stick = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Stick"));
        DevicesSidebarGroup group;
        showGroup(&group);
        QListView* view = group.view();
        QCOMPARE(view->model()->rowCount(), 2);
        // Column 0 carries the volume id and column 1 the name, whose user role says whether the
        // row offers an eject.
        QCOMPARE(view->model()->index(0, 0).data().toUuid(), VolumesTest::idOf(QStringLiteral("/")));
        QCOMPARE(view->model()->index(1, 0).data().toUuid(), VolumesTest::idOf(stick));
        QCOMPARE(view->modelColumn(), 1);
        QCOMPARE(view->model()->index(0, 1).data(Qt::UserRole).toBool(), false);
        QCOMPARE(view->model()->index(1, 1).data(Qt::UserRole).toBool(), true);
        QCOMPARE(group.rootId(), VolumesTest::idOf(QStringLiteral("/")));
        const int row = QFontMetrics(group.font()).height() + 10;
        QCOMPARE(view->height(), 2 * row);

        // The root has no button: its square picks the row and asks for nothing.
        QSignalSpy picks(&group, &SidebarGroupModelWidget::activated);
        clickEject(&group, 0);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().first().toUuid(), group.rootId());
        QVERIFY(m_requests->take().isEmpty());

        // The disk's button asks the watcher; the row goes when the watcher reports.
        clickEject(&group, 1);
        QCOMPARE(m_requests->take(), QStringList{QStringLiteral("unmount ") + stick});
        // Still 1 from the click on the root: an eject is not also a pick.
        QCOMPARE(picks.count(), 1);
        // The root was highlighted by the click before, and the eject click leaves no row
        // highlighted.
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        // Asking is not enough to drop the row. It stays until the removal is reported, which the
        // test does by hand on the next line.
        QCOMPARE(view->model()->rowCount(), 2);
        VolumesTest::watcher().removeMountPoint(stick);
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->height(), row);
    }

    void pickReportsTheVolume()
    {
        VolumesTest::addRoot();
        const QString stick = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Stick"));
        DevicesSidebarGroup group;
        showGroup(&group);
        QSignalSpy picks(&group, &SidebarGroupModelWidget::activated);
        // Row 1 is the disk, as the root is listed first.
        const QRect rect = group.view()->visualRect(group.view()->model()->index(1, 1));
        QTest::mouseClick(group.view()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + QPoint(30, 5));
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().first().toUuid(), VolumesTest::idOf(stick));
    }

    void rootAnnouncedOnce()
    {
        DevicesSidebarGroup group;
        QVERIFY(group.rootId().isNull());
        // Has to be attached before addRoot(), because the signal goes out while the root is being
        // added and the count is read right after, with no event loop in between.
        QSignalSpy defaults(&group, &DevicesSidebarGroup::defaultActivated);
        VolumesTest::addRoot();
        const QUuid root = VolumesTest::idOf(QStringLiteral("/"));
        QCOMPARE(defaults.count(), 1);
        QCOMPARE(defaults.first().first().toUuid(), root);
        // A further volume must not announce the root again, nor replace it as the group's root.
        VolumesTest::addDisk(m_folder.path(), QStringLiteral("Later"));
        QCOMPARE(defaults.count(), 1);
        QCOMPARE(group.rootId(), root);
        QCOMPARE(group.model()->rowCount(), 2);
    }

    void oneHighlightAcrossGroups()
    {
        VolumesTest::addRoot();
        QVERIFY(add(QStringLiteral("{11111111-1111-4111-8111-111111111111}"), "Account", "AmazonS3"));
        TKV::GUI::SidebarWidget sidebar;
        auto* devices = new DevicesSidebarGroup;
        auto* connections = new AccountSidebarGroup;
        sidebar.addGroup(devices);
        sidebar.addGroup(connections);
        sidebar.resize(220, 400);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar, 60000));
        QSignalSpy picks(&sidebar, &TKV::GUI::SidebarWidget::activated);

        // The id belongs to an account and to no volume, so one selection makes a row current in
        // Connections and none in Devices.
        TKV::GUI::SelectionControl::instance()->select(QUuid(QStringLiteral("{11111111-1111-4111-8111-111111111111}")));
        QCOMPARE(connections->view()->currentIndex().row(), 0);
        QVERIFY(!devices->view()->currentIndex().isValid());

        const QRect rect = devices->view()->visualRect(devices->view()->model()->index(0, 1));
        // Now the other way round: the click in Devices has to take the highlight from
        // Connections.
        QTest::mouseClick(devices->view()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + QPoint(30, 5));
        QCOMPARE(picks.count(), 1);
        // Devices was added first, which agrees with the 0 reported here; the second value is the
        // picked id.
        QCOMPARE(picks.first().at(0).toInt(), 0);
        QCOMPARE(picks.first().at(1).toUuid(), VolumesTest::idOf(QStringLiteral("/")));
        QVERIFY(devices->view()->selectionModel()->isRowSelected(0, QModelIndex()));
        QVERIFY(!connections->view()->currentIndex().isValid());
        // The current row and the selection are separate states in a Qt view, and clearing one
        // does not clear the other, so both are checked.
        QVERIFY(connections->view()->selectionModel()->selectedIndexes().isEmpty());
    }

private:
    static void showGroup(QWidget* group)
    {
        group->resize(220, 200);
        group->show();
        QVERIFY(QTest::qWaitForWindowExposed(group, 60000));
    }

    // Asks the delegate for the square rather than repeating its geometry. It serves the root row
    // as well, where the same place holds no button.
    static void clickEject(DevicesSidebarGroup* group, int row)
    {
        QListView* view = group->view();
        auto* painter = qobject_cast<SidebarGroupModelWidget::Delegate*>(view->itemDelegate());
        const QRect rect = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, painter->ejectRect(rect).center());
    }

    // One temporary folder backs the disks of all tests and is deleted together with the test
    // object.
    QTemporaryDir m_folder;
    std::shared_ptr<VolumesTest::Requests> m_requests;
};

SKOVEL_TEST_MAIN(TestDevicesSidebarGroup)

#include "tst_devicessidebargroup.moc"
