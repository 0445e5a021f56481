// test-peers: swift
// test-labels: slow
// A pane over an S3 Compatible account on Swift's s3api, driven by the mouse and keys:
// the container list, entering a container and a folder by double click and Return, ".."
// selecting the folder left, files not opened, the selection's byte counts, Refresh only in
// the focused pane, Space on a folder with the charges question answered as a user would,
// a folder of 2,500 objects in three pages, and the folder-size walk ending on the pane's
// stop. The account's model is watched by QAbstractItemModelTester.

#include "Config/globalconfig.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/foldersizejobs.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabwidget.h"
#include "Models/cloudcontentmodel.h"
#include "Operation/Engine/operationmanager.h"

#include "accountstestsupport.h"
#include "manyobjects.h"
#include "peers.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::FolderSizeJobs;
using NRQ::Skovel::GUI::PanelWidget;
using NRQ::Skovel::GUI::Menu::OperationMenu;
using NRQ::Skovel::Models::CloudContentModel;

namespace {

// Each call draws a new CloudId, so two records made here describe the same server and keys but
// differ in id. The tab must be opened by the id of the account that was stored, which is why
// initTestCase() keeps account->id() and does not ask here again.
QJsonObject swiftRecord()
{
    return QJsonObject{{"Name", "Swift"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", "S3Compatible"},
                       {"Endpoint", "http://" + qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT")},
                       {"UseSsl", false},
                       {"Signature", "V4"},
                       {"Region", qEnvironmentVariable("NRQ_PEER_S3_REGION")},
                       {"AccessKey", qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY")},
                       {"SecretKey", qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY")},
                       {"DefaultPath", ""}};
}

// Gives a direct connection to the peer, past the accounts store and the panes, used to create the
// container and fill it. The container is named by "ContainerName" in the config, the same key
// that theSelectionCarriesObjectSizes() reads back from the pane.
std::unique_ptr<NRQ::Cloud::Api::IConnection> connectTo(const QString& bucket)
{
    QVariantMap config = swiftRecord().toVariantMap();
    config.insert("ContainerName", bucket);
    return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(config));
}

} // namespace

// The container is filled once in initTestCase() and the cases read it without changing it, so
// their order does not matter. Each case gets a new window, model, tester and spy from init().
// Most steps pair an input with listed(), which waits for the listing that the input started.
class TestPanelWidgetCloud : public QObject
{
    Q_OBJECT

private:
    QString m_bucket;
    QUuid m_accountId;
    std::unique_ptr<QWidget> m_window;
    // Both panes belong to m_window through its layout and are destroyed with it in cleanup(), so
    // these pointers hold only between init() and cleanup().
    PanelWidget* m_left = nullptr;
    PanelWidget* m_right = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Records the complite signals of the one model the left pane had when init() ran. A listing
    // in another tab does not count here.
    std::unique_ptr<QSignalSpy> m_listed;
    // Number of finished listings already accounted for by listed(). It is tied to m_listed and
    // returns to 0 whenever a new spy is made.
    int m_seen = 0;

    QTableView* view() const { return m_left->currentView(); }

    // Null when the current tab shows something other than a cloud listing, for example a volume.
    // Rows seen through view() are proxy rows, so indexes from the two models must not be mixed.
    CloudContentModel* model() const
    {
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(view()->model());
        return proxy ? qobject_cast<CloudContentModel*>(proxy->sourceModel()) : nullptr;
    }

    // Searches by the text of column 0 in the order the view shows, and gives an invalid index
    // when the name is absent. A listing can replace rows, so callers look the row up again and do
    // not keep the index.
    QModelIndex rowOf(const QString& name) const
    {
        for (int row = 0; row < view()->model()->rowCount(); ++row) {
            const QModelIndex index = view()->model()->index(row, 0);
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    }

    // Waits for the next n finished listings (pages); a page may end during the click.
    bool listed(int more = 1)
    {
        // Counting starts from what was last accounted for, not from the spy's present count. With
        // m_seen at 2 and one page wanted, the target is 3; if that page ended inside the click,
        // the count is already 3 and the loop is skipped.
        const int wanted = m_seen + more;
        // At most 600 waits of 100 ms, about 60 seconds. Each wait returns early on a signal, and
        // the short slices cover a signal that comes between the test of the count and the wait.
        for (int i = 0; i < 600 && m_listed->count() < wanted; ++i)
            m_listed->wait(100);
        // Work queued by the end of the listing, such as enabling the view, gets a turn before the
        // caller looks at the pane. Some of it may take longer, so callers still poll for focus
        // and selection.
        QCoreApplication::processEvents();
        // Takes the real count, not the wanted one, so any further listing that ended meanwhile is
        // used up and cannot satisfy the next call.
        m_seen = m_listed->count();
        return m_seen >= wanted;
    }

    // A failed QVERIFY2 leaves this helper but not the case that called it: the failure is
    // recorded and the caller runs on. The same holds for doubleClick() and enterBucket().
    void click(const QString& name)
    {
        const QModelIndex index = rowOf(name);
        QVERIFY2(index.isValid(), qPrintable(name));
        // The click goes to viewport coordinates, so the row has to be scrolled into sight before
        // visualRect() is read.
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, view()->visualRect(index).center());
    }

    void doubleClick(const QString& name)
    {
        const QModelIndex index = rowOf(name);
        QVERIFY2(index.isValid(), qPrintable(name));
        // The peer holds the buckets of other tests too.
        view()->scrollTo(index);
        const QPoint at = view()->visualRect(index).center();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // In a real double click the second press arrives as MouseButtonDblClick in place of a
        // plain press. The sequence is therefore press, release, double click, release, and the
        // first click also selects the row as it would for a user.
        QMouseEvent second(QEvent::MouseButtonDblClick, at, view()->viewport()->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &second);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Expects the left pane at the container list with no listing pending, as init() leaves it. On
    // return the model's path is the bucket name with a trailing slash and no leading one.
    void enterBucket()
    {
        doubleClick(m_bucket);
        QVERIFY(listed());
        QCOMPARE(model()->path(), m_bucket + "/");
    }

    // Builds the reaction to a message box. It returns false for a widget that is not a message
    // box or lacks the wanted button, and true once it has clicked. The text is written through
    // the pointer, so the caller's string must outlive the returned action.
    static SkovelTest::ModalAnswer::Action answer(QMessageBox::StandardButton button, bool tick, QString* text)
    {
        return [button, tick, text](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->button(button))
                return false;
            *text = box->text();
            // Text and tick are dealt with before the click, because the click ends the box and
            // its caller then reads the state of the check box.
            if (box->checkBox())
                box->checkBox()->setChecked(tick);
            box->button(button)->click();
            return true;
        };
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        Q_UNUSED(peer)
        NRQ::Skovel::Core::StartUp::configureLibraries();
        OperationMenu::instance()->build();
        NRQ::Skovel::GUI::Menu::TabMenu::instance()->build();
        // The peer is shared with other tests, so a name of its own keeps this container apart
        // from theirs.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvpane"));
        auto connection = connectTo(m_bucket);
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        QVERIFY(cloud);
        QVERIFY(cloud->createContainers(
            QJsonObject{{"name", m_bucket}, {"region", qEnvironmentVariable("NRQ_PEER_S3_REGION")}}));
        // Every file holds the four bytes "data". Later checks rest on this: top.txt shows 4
        // bytes, and dir shows 8, from a.txt and sub/b.txt together.
        for (const QString key : {"/dir/a.txt", "/dir/sub/b.txt", "/top.txt"})
            connection->upload(m_bucket, key, QVariantMap(), QByteArray("data"), QUuid());
        // The number is padded to four digits, so 7 becomes /many/o0007 and names sort in number
        // order. One byte per object makes the folder 2,500 bytes in total.
        const QStringList failures = NrqTest::storeManyObjects(
            [this] { return connectTo(m_bucket); }, m_bucket, 2500,
            [](int i) { return QStringLiteral("/many/o%1").arg(i, 4, 10, QLatin1Char('0')); },
            [](int) { return QByteArray("x"); });
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("objects not stored: ") + failures.join(QStringLiteral("; "))));
        // The tests' own requests fail fast.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        // Both retry settings change only after the objects are stored, so the bulk upload ran
        // with the values in force before.
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        AccountsTest::reset();
        const QSharedPointer<Account> account = Account::createNew(swiftRecord());
        QVERIFY(AccountsTest::store().addAccount(account));
        m_accountId = account->id();
        VolumesTest::clear();
        VolumesTest::addRoot();
    }

    void cleanupTestCase()
    {
        // quit() only asks the thread's event loop to end; wait() then blocks until the thread has
        // finished, so it does not run on into the teardown of the process.
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    void init()
    {
        // The settings object is shared by all cases and some of them turn this on. Resetting it
        // here keeps each case free of what ran before it.
        SettingsManager::instance().setRequestSize(false);
        m_window.reset(new QWidget);
        m_window->resize(1200, 700);
        auto* layout = new QHBoxLayout(m_window.get());
        m_left = new PanelWidget;
        m_right = new PanelWidget;
        m_right->setProperty("panel", 1);
        layout->addWidget(m_left);
        layout->addWidget(m_right);
        m_window->show();
        // A widget has keyboard focus only inside the active window. Without this step the
        // hasFocus() checks and the cases about the focused pane could not pass.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 60000));
        m_right->openTab(VolumesTest::idOf("/"), true, QString(), 0);
        m_left->openTab(m_accountId, false, QString(), 0);
        QVERIFY(model());
        // Tester and spy are bound to the model of the tab just opened, so the tab must exist
        // first. They are attached before the test waits for anything, so that the first listing
        // is counted by listed() below.
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        m_listed.reset(new QSignalSpy(model(), &CloudContentModel::complite));
        m_seen = 0;
        QVERIFY(listed());
        // A disabled view takes neither focus nor input, so the case must not begin until the pane
        // has enabled it after the listing.
        QTRY_VERIFY_WITH_TIMEOUT(view()->isEnabled(), 60000);
        QVERIFY(rowOf(m_bucket).isValid());
        view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view()->hasFocus(), 60000);
    }

    void cleanup()
    {
        // Tester and spy watch a model that goes away with the window, so they are released first.
        m_tester.reset();
        m_listed.reset();
        m_window.reset();
        // Folder-size work may still run in the global pool after its pane is gone; waiting here
        // keeps it out of the next case.
        QThreadPool::globalInstance()->waitForDone();
    }

    // At the container level a click selects a row in the view, yet selectedItems() stays empty.
    // Actions that need objects are therefore hidden, while opening the container in a new tab is
    // still offered.
    void theContainerListTakesOneRowAndGivesNoPairs()
    {
        QCOMPARE(view()->selectionMode(), QAbstractItemView::SingleSelection);
        click(m_bucket);
        QVERIFY(model()->selectedItems().isEmpty());
        QVERIFY(!OperationMenu::instance()->action(OperationMenu::GetInfo)->isVisible());
        QVERIFY(OperationMenu::instance()->action(OperationMenu::OpenInNewTab)->isVisible());
        QCOMPARE(OperationMenu::instance()->action(OperationMenu::OpenInNewTab)->text(), QStringLiteral("Open in New Tab"));
    }

    void foldersOpenFilesDoNotAndDotDotSelectsTheFolderLeft()
    {
        enterBucket();
        // The selection mode follows the level: one row among containers, a contiguous range of
        // rows inside one.
        QCOMPARE(view()->selectionMode(), QAbstractItemView::ContiguousSelection);
        QCOMPARE(m_left->pathLine(0)->lastPath(), "/" + m_bucket);
        doubleClick("top.txt");
        // No signal tells that nothing happened, so pending events are run and the path is then
        // compared with the one before.
        QCoreApplication::processEvents();
        QCOMPARE(model()->path(), m_bucket + "/");
        click("dir");
        QTest::keyClick(view(), Qt::Key_Return);
        QVERIFY(listed());
        QCOMPARE(model()->path(), m_bucket + "/dir/");
        QCOMPARE(m_left->pathLine(0)->lastPath(), "/" + m_bucket + "/dir");
        doubleClick("..");
        QVERIFY(listed());
        QCOMPARE(model()->path(), m_bucket + "/");
        // The folder is selected some time after the listing has ended, hence the polling.
        // value(0) on an empty selection gives an invalid index and an empty text, so the wait
        // goes on without a crash.
        QTRY_COMPARE_WITH_TIMEOUT(view()->selectionModel()->selectedRows(0).value(0).data().toString(),
                                  QStringLiteral("dir"), 60000);
    }

    void aTabClosedWhileTheRowWaitsForItsListing()
    {
        enterBucket();
        click("dir");
        QTest::keyClick(view(), Qt::Key_Return);
        QVERIFY(listed());
        m_left->addTab(1, VolumesTest::idOf("/"), QString());
        // The added tab is not the one under test. With tab 0 current again, view() and model()
        // refer to the cloud listing.
        m_left->findChild<QTabWidget*>()->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(view()->isEnabled(), 60000);
        // The pointer turns null when the model is destroyed, which is how the case sees that the
        // closed tab is really gone.
        QPointer<CloudContentModel> shown = model();
        // Going up starts a listing; the row to select waits for it while the tab closes.
        doubleClick("..");
        // Tied to this case's tabs: a wait that gives up leaves no call for the next case.
        auto* tabs = m_left->findChild<NRQ::Skovel::GUI::TabWidget*>();
        // A zero timer fires from the event loop, so the tab closes after doubleClick() has
        // returned and not inside the handling of the mouse event.
        QTimer::singleShot(0, tabs, [tabs] { tabs->onCloseTab(0); });
        QTRY_VERIFY_WITH_TIMEOUT(!shown, 60000);
        QCOMPARE(m_left->tabCount(), 1);
        QCOMPARE(m_left->currentModelType(), 1);
        // The closed tab's listing ends in the engine; its late answer finds nothing to select.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(m_left->tabCount(), 1);
    }

    void aListingEndingAfterTheUserMovedOnLeavesTheFocus()
    {
        // Entering the bucket lists it; meanwhile the user goes on in the other pane.
        doubleClick(m_bucket);
        QTableView* other = m_right->currentView();
        other->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 60000);
        QVERIFY(listed());
        QCOMPARE(model()->path(), m_bucket + "/");
        QCoreApplication::processEvents();
        // The view was disabled during the listing and is enabled again by its end; that must not
        // pull the focus back from the other pane.
        QVERIFY(other->hasFocus());
        QVERIFY(view()->isEnabled());
    }

    // Each selected item is a pair of size and path. A file gives its bytes and a plain path, {4,
    // bucket/top.txt}; a folder gives 0 and a path with a trailing slash, {0, bucket/dir/}.
    void theSelectionCarriesObjectSizes()
    {
        enterBucket();
        click("top.txt");
        QCOMPARE(model()->selectedItems(), (PanelWidget::Selection{{4, m_bucket + "/top.txt"}}));
        QVERIFY(!OperationMenu::instance()->action(OperationMenu::OpenInNewTab)->isVisible());
        click("dir");
        QCOMPARE(model()->selectedItems(), (PanelWidget::Selection{{0, m_bucket + "/dir/"}}));
        QVERIFY(OperationMenu::instance()->action(OperationMenu::OpenInNewTab)->isVisible());
        QCOMPARE(m_left->currentSettings().value("ContainerName").toString(), m_bucket);
    }

    void refreshListsAgainOnlyInTheFocusedPane()
    {
        enterBucket();
        // The update signal marks the start of a listing, so the spy shows whether Refresh reached
        // this model at all, without waiting for an answer from the server.
        QSignalSpy started(model(), &CloudContentModel::update);
        m_right->currentView()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_right->currentView()->hasFocus(), 60000);
        emit OperationMenu::instance()->refresh();
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), 0);
        view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view()->hasFocus(), 60000);
        emit OperationMenu::instance()->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
        QVERIFY(listed());
    }

    // Three answers are tried in turn. Cancel measures nothing and keeps nothing, even with the
    // box ticked; OK without the tick measures once and leaves the setting off; OK with the tick
    // also turns the setting on, after which Space asks no more.
    void spaceOnAFolderAsksBeforeItMeasures()
    {
        enterBucket();
        click("dir");
        QString text;
        {
            // The answerer must exist before the key is sent, because the box runs its own event
            // loop inside keyClick(). The braces end one answerer before the next is made.
            SkovelTest::ModalAnswer cancel(answer(QMessageBox::Cancel, true, &text));
            QTest::keyClick(view(), Qt::Key_Space);
            QCOMPARE(cancel.answered(), 1);
        }
        QVERIFY(text.contains("additional charges"));
        QVERIFY(!SettingsManager::instance().requestSize());
        // Looked up again: the box's event loop may have let the listing refresh the rows.
        QCOMPARE(rowOf("dir").siblingAtColumn(1).data().toString(), QStringLiteral("--"));
        {
            SkovelTest::ModalAnswer once(answer(QMessageBox::Ok, false, &text));
            QTest::keyClick(view(), Qt::Key_Space);
            QCOMPARE(once.answered(), 1);
        }
        QVERIFY(!SettingsManager::instance().requestSize());
        // 8 bytes means the walk went down into dir/sub: a.txt alone would give 4.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("dir").siblingAtColumn(1).data().toString(), QStringLiteral("8 bytes"), 60000);
        {
            SkovelTest::ModalAnswer always(answer(QMessageBox::Ok, true, &text));
            QTest::keyClick(view(), Qt::Key_Space);
            QCOMPARE(always.answered(), 1);
        }
        QVERIFY(SettingsManager::instance().requestSize());
        // From now on no question: a box would be left unanswered and the wait would fail.
        QTest::keyClick(view(), Qt::Key_Space);
        QVERIFY(!QApplication::activeModalWidget());
        QThreadPool::globalInstance()->waitForDone();
    }

    void spaceAtTheContainerListOrOnAFileMeasuresNothing()
    {
        // With the question switched off, a size that stays "--" cannot be explained by an
        // unanswered box.
        SettingsManager::instance().setRequestSize(true);
        click(m_bucket);
        QTest::keyClick(view(), Qt::Key_Space);
        enterBucket();
        click("top.txt");
        QTest::keyClick(view(), Qt::Key_Space);
        // A job started by mistake would finish here and have its result delivered by
        // processEvents(), so the checks below would see it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(rowOf("top.txt").siblingAtColumn(1).data().toString(), QStringLiteral("4 bytes"));
        QCOMPARE(rowOf("dir").siblingAtColumn(1).data().toString(), QStringLiteral("--"));
    }

    void aFolderOfTwoThousandFiveHundredObjects()
    {
        SettingsManager::instance().setRequestSize(true);
        enterBucket();
        doubleClick("many");
        // One complite signal comes for each page, so three are awaited: 1,000, 1,000 and 500
        // objects.
        QVERIFY(listed(3));
        QTRY_VERIFY_WITH_TIMEOUT(view()->isEnabled(), 60000);
        // 2,500 objects and the ".." row. That row is counted by the view but appears neither in
        // listedPaths() nor in the selected items, even after selectAll().
        QCOMPARE(view()->model()->rowCount(), 2501);
        QCOMPARE(model()->listedPaths().size(), 2500);
        view()->selectAll();
        QCOMPARE(model()->selectedItems().size(), 2500);
        doubleClick("..");
        QVERIFY(listed());
        QTRY_COMPARE_WITH_TIMEOUT(view()->selectionModel()->selectedRows(0).value(0).data().toString(),
                                  QStringLiteral("many"), 60000);
        // No click is needed first: going up has already selected "many", and Space acts on that
        // row.
        QTest::keyClick(view(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("many").siblingAtColumn(1).data().toString(), QStringLiteral("2 KB"), 60000);
    }

    void theCloudWalkEndsOnThePanesStop()
    {
        // Shared ownership keeps the jobs object alive for as long as the background lambda holds
        // its copy.
        const auto jobs = std::make_shared<FolderSizeJobs>();
        QVariantMap settings = swiftRecord().toVariantMap();
        settings.insert("ContainerName", m_bucket);
        const FolderSizeJobs::Item many{0, m_bucket + "/many/"};
        // A measure that succeeds before any stop shows that the settings work, so the empty
        // results below come from the stop. value_or(0) turns a failed measure into a plain
        // mismatch with 8.
        QCOMPARE(jobs->measureCloud(settings, {0, m_bucket + "/dir/"}).value_or(0), quint64(8));
        QFuture<std::optional<quint64>> walk =
            QtConcurrent::run([jobs, settings, many] { return jobs->measureCloud(settings, many); });
        // The walk has ended before the case does, whatever way.
        const auto joinWalk = qScopeGuard([jobs, &walk] {
            jobs->stop();
            walk.waitForFinished();
        });
        // The walk may not have begun when the stop comes; it must end without a value in that
        // case too. result() blocks until the walk is over.
        QVERIFY(!jobs->stop());
        QVERIFY(!walk.result().has_value());
        // Once stopped, no walk starts.
        QVERIFY(!jobs->measureCloud(settings, {0, m_bucket + "/dir/"}).has_value());
        // The first stop() returned false and this repeated one returns true, so the return value
        // tells whether the jobs were stopped already.
        QVERIFY(jobs->stop());
    }
};

SKOVEL_TEST_MAIN(TestPanelWidgetCloud)
#include "tst_panelwidgetcloud.moc"
