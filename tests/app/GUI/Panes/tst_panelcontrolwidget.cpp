// The pane controller over volumes of the test's own: the saved tabs restored in order and
// keyed by the position each tab really got (also with a dropped or hand-edited record), a
// volume found again by its mount path, Tab moving the focus between the panes, a sidebar
// pick opening in the active pane, and the controller registered for the operations.

#include "Config/globalconfig.h"
#include "Core/Operation/Panes/panecontrol.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Operation::PaneControl;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::PanelControlWidget;
using NRQ::Skovel::GUI::PanelWidget;

namespace {

// It has to be a well-formed id, because the cases look the account's model up under
// QUuid(AccountId).
const QString AccountId = QStringLiteral("{5a5a5a5a-1111-4111-8111-111111111111}");

// Builds one saved tab in the form setTabs() takes. A volume's tab names its mount path as root;
// an account's tab leaves the root empty and is known by its id.
QJsonObject record(const QString& path, const QString& root, const QString& id, const QJsonValue& index)
{
    return QJsonObject{{"PATH", path}, {"ROOT_PATH", root}, {"ID", id}, {"INDEX", index}};
}

} // namespace

// A case normally calls start() with the saved records for each side and then looks at the two
// panes. init() gives it a fresh account, root volume and disk, and cleanup() takes the controller
// down before the volumes it shows.
class TestPanelControlWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    // Made by the case and not by init(), since the records must be stored first.
    std::unique_ptr<PanelControlWidget> m_control;
    QString m_disk;
    // Id of the "/" volume, which start() hands over as the default one.
    QUuid m_rootId;

    // Side 0 is the left pane and 1 the right; the same numbers select the saved records.
    PanelWidget* pane(int side) const { return m_control->panels().at(side); }

    // Each tab's proxy shows the model its own bookkeeping holds for the id it shows.
    void verifyBookkeeping(PanelWidget* widget)
    {
        for (int i = 0; i < widget->tabCount(); ++i) {
            const QUuid id = widget->pathLine(i)->currentId();
            QVERIFY2(widget->proxy(i), qPrintable(QString::number(i)));
            // A lookup under a missing id gives null, so an entry left under the wrong position
            // fails here. Together the checks follow the chain from the path line's id to the
            // model, its proxy and the view.
            QCOMPARE(widget->proxy(i)->sourceModel(), widget->tabModels(i).value(id).data());
            QCOMPARE(widget->view(i)->model(), widget->proxy(i));
        }
    }

    // Stores the records before the controller is made, so that it finds them when it restores its
    // tabs. The default volume is named last; a pane without records shows it, and so does a
    // record whose volume is gone.
    void start(const QJsonArray& left, const QJsonArray& right = QJsonArray())
    {
        SettingsManager::instance().setTabs(0, left);
        SettingsManager::instance().setTabs(1, right);
        m_control.reset(new PanelControlWidget);
        m_control->resize(1000, 500);
        m_control->show();
        QApplication::setActiveWindow(m_control.get());
        // Widgets get keyboard focus only in an active window, and the focus cases depend on that.
        QVERIFY(QTest::qWaitForWindowActive(m_control.get(), 60000));
        m_control->setDefaultActiveMountPoint(m_rootId);
    }

private slots:
    void initTestCase()
    {
        // The account's endpoint refuses connections, so a low retry count and timeout keep its
        // failed requests from holding up the run.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        // The menus are single shared objects, so they are built once for the run, before the
        // first pane exists.
        NRQ::Skovel::GUI::Menu::OperationMenu::instance()->build();
        NRQ::Skovel::GUI::Menu::TabMenu::instance()->build();
    }

    void cleanupTestCase()
    {
        // quit() tells the thread's event loop to end and wait() blocks until it has. The other
        // way round, wait() would block on a thread nobody has told to stop.
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    void init()
    {
        AccountsTest::reset();
        QJsonObject account = AccountsTest::record(AccountId, "Nowhere", "S3Compatible");
        // Refused at once: the account tab needs no answer here.
        account.insert("Endpoint", "http://127.0.0.1:9");
        // The account must be in the store before start(), or the record that names its id would
        // have nothing to open.
        QVERIFY(AccountsTest::store().addAccount(NRQ::Skovel::Core::Account::fromStored(account)));
        m_folder.reset(new QTemporaryDir);
        VolumesTest::clear();
        VolumesTest::addRoot();
        // The id exists only once addRoot() has registered the volume.
        m_rootId = VolumesTest::idOf("/");
        m_disk = VolumesTest::addDisk(m_folder->path(), "Disk");
        // The folders named by the saved paths must exist on disk, or the tabs could not come back
        // at them.
        QDir(m_disk).mkpath("saved/inner");
    }

    void cleanup()
    {
        // The controller goes first, while its volumes still exist. Background jobs it started are
        // then waited for, so that none runs on into the next case's volumes and accounts.
        m_control.reset();
        QThreadPool::globalInstance()->waitForDone();
        VolumesTest::clear();
        AccountsTest::reset();
    }

    void registersItselfForTheOperations()
    {
        start(QJsonArray());
        // QCOMPARE wants both sides of one type, hence the cast to the base class.
        QCOMPARE(PaneControl::instance(), static_cast<PaneControl*>(m_control.get()));
        QCOMPARE(PanelControlWidget::instance(), m_control.get());
        QCOMPARE(m_control->panes().size(), 2);
        QCOMPARE(m_control->panes().at(1).data(), static_cast<QObject*>(pane(1)));
        QCOMPARE(m_control->currentModel(0), pane(0)->currentView()->model());
        QCOMPARE(pane(0)->property("panel").toInt(), 0);
        QCOMPARE(pane(1)->property("panel").toInt(), 1);
        // Destroying the controller must also clear the registration, or operations would be left
        // with a pointer to a dead object.
        m_control.reset();
        QVERIFY(!PaneControl::instance());
    }

    void withoutRecordsEachPaneShowsTheDefaultVolume()
    {
        start(QJsonArray());
        for (int side = 0; side < 2; ++side) {
            QCOMPARE(pane(side)->tabCount(), 1);
            QCOMPARE(pane(side)->pathLine(0)->currentId(), m_rootId);
            QCOMPARE(pane(side)->pathLine(0)->lastPath(), QStringLiteral("/"));
        }
    }

    void restoresTabsKeyedByTheirRealPositions_data()
    {
        // "<disk>" stands for the test's volume, made only when each row runs.
        QTest::addColumn<QJsonArray>("records");
        // The path each tab is expected to show, in tab order after the restore.
        QTest::addColumn<QStringList>("paths");
        // The volume ids are random on purpose, so the root path must find the volume. The account
        // tab is expected at "/", although its record holds bucket/folder/.
        QTest::newRow("in order") << QJsonArray{record("<disk>/saved", "<disk>", QUuid::createUuid().toString(), 0),
                                                record("bucket/folder/", "", AccountId, 1),
                                                record("<disk>", "<disk>", QUuid::createUuid().toString(), 2)}
                                  << QStringList{"<disk>/saved", "/", "<disk>"};
        // Record 1 was lost: the third tab gets position 1 and keeps its own entries.
        QTest::newRow("a dropped record")
            << QJsonArray{record("<disk>/saved", "<disk>", QUuid::createUuid().toString(), 0),
                          record("<disk>/saved/inner", "<disk>", QUuid::createUuid().toString(), 2)}
            << QStringList{"<disk>/saved", "<disk>/saved/inner"};
        // The expected order is what inserting record by record gives: index 5 in an empty pane
        // lands at 0, "first" read as a number is 0 and goes in front, and -3 goes to the end. The
        // record without a path shows its root.
        QTest::newRow("hand edited")
            << QJsonArray{record("<disk>/saved", "<disk>", "not an id", 5),
                          QJsonObject{{"ROOT_PATH", "<disk>"}, {"INDEX", "first"}},
                          record("<disk>/saved/inner", "<disk>", QString(), -3)}
            << QStringList{"<disk>", "<disk>/saved", "<disk>/saved/inner"};
    }

    void restoresTabsKeyedByTheirRealPositions()
    {
        QFETCH(QJsonArray, records);
        QFETCH(QStringList, paths);
        QJsonArray filled;
        for (const QJsonValue& value : records) {
            // toObject() gives a copy, so the edited records are gathered in a new array.
            QJsonObject object = value.toObject();
            for (const QString& key : {QStringLiteral("PATH"), QStringLiteral("ROOT_PATH")}) {
                // Without this check the insert would add an empty PATH to the record that has
                // none, and the row would no longer test a missing key.
                if (object.contains(key))
                    object.insert(key, object.value(key).toString().replace("<disk>", m_disk));
            }
            filled.append(object);
        }
        paths.replaceInStrings("<disk>", m_disk);
        start(filled);
        PanelWidget* left = pane(0);
        // The count is compared before any tab is read by position.
        QCOMPARE(left->tabCount(), paths.size());
        QStringList shown;
        for (int i = 0; i < left->tabCount(); ++i)
            shown << left->pathLine(i)->lastPath();
        QCOMPARE(shown, paths);
        verifyBookkeeping(left);
        // Walking from the last tab down runs the tab-change handling for the tabs in turn. A path
        // must survive being shown, and the bookkeeping is checked once more afterwards.
        for (int i = left->tabCount() - 1; i >= 0; --i) {
            left->findChild<QTabWidget*>()->setCurrentIndex(i);
            QCOMPARE(left->pathLine(i)->lastPath(), paths.at(i));
        }
        verifyBookkeeping(left);
    }

    void anAccountTabComesBackAsAnAccountTab()
    {
        start(QJsonArray{record("bucket/folder/", "", AccountId, 0)});
        PanelWidget* left = pane(0);
        QCOMPARE(left->tabCount(), 1);
        // The model is filed under the account's id, as a volume's model is filed under the
        // volume's.
        QVERIFY(left->tabModels(0).value(QUuid(AccountId)));
        // Kind 2 is an account; tabs on a local volume report 1.
        QCOMPARE(left->proxy(0)->property("ModelType").toInt(), 2);
    }

    void aVolumeIsFoundAgainByItsMountPath()
    {
        // The saved id is from an earlier run; the mount path finds the volume.
        start(QJsonArray{record(m_disk + "/saved", m_disk, QUuid::createUuid().toString(), 0),
                         record("/gone/folder", "/gone", QUuid::createUuid().toString(), 1)});
        PanelWidget* left = pane(0);
        QCOMPARE(left->pathLine(0)->currentId(), VolumesTest::idOf(m_disk));
        QCOMPARE(left->pathLine(0)->lastPath(), m_disk + "/saved");
        // No volume is mounted at /gone and the saved id is unknown too, so this tab falls back to
        // the default volume.
        QCOMPARE(left->pathLine(1)->currentId(), m_rootId);
    }

    void withoutTheDefaultVolumeRecordsAfterAWiredTabAreDropped()
    {
        // The account tab wires a model; the volume record after it has nowhere to go.
        SettingsManager::instance().setTabs(
            0, QJsonArray{record("bucket/", "", AccountId, 0), record(m_disk, "/elsewhere", "", 1)});
        // The right pane gets the same unusable volume record, but as its first one, to show that
        // the position makes the difference.
        SettingsManager::instance().setTabs(1, QJsonArray{record(m_disk, "/elsewhere", "", 0)});
        m_control.reset(new PanelControlWidget);
        // start() is not used here because it would pass the root volume. A random id matches no
        // volume, so records have no default to fall back on.
        m_control->setDefaultActiveMountPoint(QUuid::createUuid());
        QCOMPARE(pane(0)->tabCount(), 1);
        QVERIFY(pane(0)->tabModels(0).value(QUuid(AccountId)));
        // A pane that wired nothing yet still gets its tab.
        QCOMPARE(pane(1)->tabCount(), 1);
    }

    void tabMovesTheFocusToTheOtherPane()
    {
        start(QJsonArray());
        QTableView* left = pane(0)->currentView();
        QTableView* right = pane(1)->currentView();
        left->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(left->hasFocus(), 60000);
        // The active pane follows the focus through events, so it is waited for before the key is
        // sent.
        QTRY_COMPARE_WITH_TIMEOUT(m_control->activePanel(), 0, 60000);
        QTest::keyClick(left, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(right->hasFocus(), 60000);
        // No wait is needed here: once the right table has the focus, the active pane must already
        // have changed.
        QCOMPARE(m_control->activePanel(), 1);
        QTest::keyClick(right, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(left->hasFocus(), 60000);
        QCOMPARE(m_control->activePanel(), 0);
        // The same move made by a call, as other code does it, instead of by the Tab key.
        m_control->focusPanel(1);
        QTRY_VERIFY_WITH_TIMEOUT(right->hasFocus(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_control->activePanel(), 1, 60000);
    }

    void aSidebarPickOpensInTheActivePane()
    {
        start(QJsonArray());
        // The right pane is made active first, so a pick that went to pane 0 regardless would be
        // noticed.
        m_control->focusPanel(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_control->activePanel(), 1, 60000);
        const QUuid disk = VolumesTest::idOf(m_disk);
        m_control->openVolume(disk);
        QCOMPARE(pane(1)->pathLine(0)->currentId(), disk);
        // The volume replaces what the current tab shows, and no second tab is added.
        QCOMPARE(pane(1)->tabCount(), 1);
        QCOMPARE(pane(0)->pathLine(0)->currentId(), m_rootId);
        QVERIFY(pane(1)->pathLine(0)->forwardHistory().isEmpty());
        QCOMPARE(m_control->currentPath(), m_disk);
        QCOMPARE(m_control->currentModelType(), 1);
    }
};

SKOVEL_TEST_MAIN(TestPanelControlWidget)
#include "tst_panelcontrolwidget.moc"
