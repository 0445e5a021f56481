// The selection controller against two stand-in panes: which actions it enables for each
// pairing of a local, account or search results pane with the other pane, how the last
// value of a check wins, and that the toolbar's navigation reaches the active pane only.

#include "Core/Operation/controller.h"

#include "fakepanes.h"
#include "skoveltest.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Operation::Controller;
using SkovelTest::FakeCloudModel;
using SkovelTest::FakeLocalModel;
using SkovelTest::FakePaneControl;
using SkovelTest::FakeSearchModel;

class FakePane : public QObject
{
    Q_OBJECT

public:
    int navigations = 0;
    bool urlsEnabled = false;

signals:
    void meActive();
    void isNavigation(bool enabled, int direction);
    void onNavigation(int direction);

public slots:
    void updateView() {}
    void onSelectRow(QString, int) {}
    void createUrlsEanbled(bool enabled) { urlsEnabled = enabled; }
};

namespace {

// The last value each signal carried during one check; -1 when it was not emitted.
struct Outcome
{
    // The fields are int rather than bool so that a check has three results: an emitted bool
    // converts to 0 or 1, and -1 survives only if the signal stayed silent.
    int copy = -1;
    int remove = -1;
    int newFolder = -1;
    int urls = -1;
    int search = -1;
};

// The container name is fixed and need not match the path of a row: "cloud:AmazonS3:b/x" still
// carries "bucket" here.
QVariantMap account(const QString& type)
{
    return QVariantMap{{"CloudType", type}, {"ContainerName", "bucket"}};
}

} // namespace

// The controller is a singleton, so its connections and the panes' state carry over from one test
// function to the next. Each function that shows models therefore takes them off both panes before
// it ends.
class ControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_writable = m_dir.path() + QStringLiteral("/w");
        // Unlike the other three folders, this path is never created below.
        m_other = m_dir.path() + QStringLiteral("/o");
        // Root may write anywhere: a folder that is missing stands for one nobody may write.
        m_readOnly = m_dir.path() + QStringLiteral("/missing");
        m_searchRoot = m_dir.path() + QStringLiteral("/s");
        QDir().mkpath(m_searchRoot);
        QDir().mkpath(m_writable);
        QDir().mkpath(m_other);
        m_control.reset(new FakePaneControl(&m_left, &m_right));
        Controller* controller = Controller::instance();
        // Connected once for the whole run. Each handler overwrites its field, so when one check
        // emits a signal twice, only the later value is compared.
        connect(controller, &Controller::isCopyReady, this, [this](bool on) { m_outcome.copy = on; });
        connect(controller, &Controller::isDeleteReady, this, [this](bool on) { m_outcome.remove = on; });
        connect(controller, &Controller::isNewFolderReady, this, [this](bool on) { m_outcome.newFolder = on; });
        connect(controller, &Controller::isCreateUrlReady, this, [this](bool on) { m_outcome.urls = on; });
        connect(controller, &Controller::isSearchEnabled, this, [this](bool on) { m_outcome.search = on; });
    }

    // The last five columns hold the expected Outcome: 1 enabled, 0 disabled, -1 no signal. The
    // selection flag applies to the active pane only. In the first row a selected local item
    // facing "bucket/dir" gives copy 1, remove 1, newFolder 0, and urls stays -1 because a local
    // pane does not emit that signal.
    void checks_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<int>("copy");
        QTest::addColumn<int>("remove");
        QTest::addColumn<int>("newFolder");
        QTest::addColumn<int>("urls");
        QTest::addColumn<int>("search");

        // Panes: "local:w|o|ro", "cloud:<type>:<path>", "search:1|2".
        QTest::newRow("local selection to a container") << "local:w" << "cloud:AmazonS3:bucket/dir" << true << 1 << 1 << 0 << -1 << 1;
        QTest::newRow("local, nothing selected, writable") << "local:w" << "local:o" << false << 0 << 0 << 1 << -1 << 1;
        // Without a container folder in the path, even a selected item enables nothing. The next
        // row shows that a path consisting of just the slash counts as top level too.
        QTest::newRow("account top level") << "cloud:AmazonS3:bucket" << "local:o" << true << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("account at exactly /") << "cloud:AmazonS3:/" << "local:o" << true << 0 << 0 << 0 << 0 << 0;
        // These three rows and the S3 row after them differ only in the account type. With the
        // same path "b/x" and nothing selected, only S3 gets newFolder 1.
        QTest::newRow("B2 container, nothing selected") << "cloud:BackBlaze:b/x" << "local:o" << false << 0 << 0 << 0 << 0 << 1;
        QTest::newRow("Azure container, nothing selected") << "cloud:AzureBlob:b/x" << "local:o" << false << 0 << 0 << 0 << 0 << 1;
        QTest::newRow("Minio container, nothing selected") << "cloud:Minio:b/x" << "local:o" << false << 0 << 0 << 0 << 0 << 1;
        QTest::newRow("S3 container, nothing selected") << "cloud:AmazonS3:b/x" << "local:o" << false << 0 << 0 << 1 << 0 << 1;
        // A copy is refused between two accounts, but the selection can still be removed and have
        // URLs created, since neither needs the other pane.
        QTest::newRow("two accounts") << "cloud:AmazonS3:b/x" << "cloud:AmazonS3:c/y" << true << 0 << 1 << 0 << 1 << 1;
        // Both models get different random ids from make(), so the folder is all they have in
        // common, and it is enough to refuse the copy.
        QTest::newRow("same local folder") << "local:w" << "local:w" << true << 0 << 1 << 0 << -1 << 1;
        QTest::newRow("target shows search results") << "local:w" << "search:1" << true << 0 << 1 << 0 << -1 << 1;
        QTest::newRow("read-only local target") << "local:w" << "local:ro" << true << 0 << 1 << 0 << -1 << 1;
        // Kind 1 stands for local results and kind 2 for cloud results: only the latter enables
        // URLs. With results in the active pane the search signal is not emitted, hence -1.
        QTest::newRow("local search results selected") << "search:1" << "local:o" << true << 1 << 1 << 0 << 0 << -1;
        QTest::newRow("cloud search results selected") << "search:2" << "local:o" << true << 1 << 1 << 0 << 1 << -1;
        QTest::newRow("cloud search results to an account") << "search:2" << "cloud:AmazonS3:b/x" << true << 0 << 1 << 0 << 1 << -1;
    }

    // Runs each row twice with the panes swapped, so a rule that holds on the left side only fails
    // on the second pass.
    void checks()
    {
        QFETCH(QString, active);
        QFETCH(QString, other);
        QFETCH(bool, selection);
        QFETCH(int, copy);
        QFETCH(int, remove);
        QFETCH(int, newFolder);
        QFETCH(int, urls);
        QFETCH(int, search);

        // Both models are owned here and must outlive the loop, because the panes show them
        // through plain pointers.
        std::unique_ptr<QAbstractItemModel> activeModel = make(active, selection);
        std::unique_ptr<QAbstractItemModel> otherModel = make(other, false);
        for (int side : {0, 1}) {
            m_control->active = side;
            m_control->show(side, activeModel.get());
            m_control->show(1 - side, otherModel.get());
            // Reset after the panes are filled and just before the trigger, so values from the
            // previous pass cannot pass for results of this one.
            m_outcome = Outcome();
            // A new spy for each pass lets the count start at zero again.
            QSignalSpy panel(Controller::instance(), &Controller::currentPanelChanged);
            emit (side == 0 ? m_left : m_right).meActive();
            // The wait runs the event loop, so the check need not happen inside the emit. The
            // outcomes are read once this signal has arrived, which requires the controller to
            // have sent the others by then.
            QTRY_COMPARE_WITH_TIMEOUT(panel.size(), 1, 60000);
            QCOMPARE(panel.first().first().toInt(), side);
            QCOMPARE(m_outcome.copy, copy);
            QCOMPARE(m_outcome.remove, remove);
            QCOMPARE(m_outcome.newFolder, newFolder);
            QCOMPARE(m_outcome.urls, urls);
            QCOMPARE(m_outcome.search, search);
        }
        // The models are destroyed when the function returns, so the panes let go of them first.
        m_control->show(0, nullptr);
        m_control->show(1, nullptr);
    }

    // Calls checkData() directly and expects silence: as long as one side has no usable table,
    // neither the active panel nor the copy state is announced.
    void paneWithoutTableSuppressesTheCheck()
    {
        FakeLocalModel local(m_writable, QUuid());
        m_control->show(0, &local);
        m_control->show(1, nullptr);
        QSignalSpy panel(Controller::instance(), &Controller::currentPanelChanged);
        QSignalSpy copy(Controller::instance(), &Controller::isCopyReady);
        Controller::instance()->checkData();
        QCOMPARE(panel.size(), 0);
        QCOMPARE(copy.size(), 0);
        // A model that is no sort proxy counts as no table.
        m_control->showWithoutProxy(1, &local);
        Controller::instance()->checkData();
        QCOMPARE(panel.size(), 0);
        m_control->showWithoutProxy(1, nullptr);
        m_control->show(0, nullptr);
    }

    // Checks that the controller's link to a pane moves with the active side, and that the old
    // link is dropped.
    void navigationFollowsTheActivePane()
    {
        FakeLocalModel left(m_writable, QUuid());
        FakeLocalModel right(m_other, QUuid());
        m_control->show(0, &left);
        m_control->show(1, &right);
        QSignalSpy leftNavigation(&m_left, &FakePane::onNavigation);
        QSignalSpy rightNavigation(&m_right, &FakePane::onNavigation);
        m_control->active = 0;
        // Without a meActive signal, this call is what makes the controller take up the new active
        // side.
        Controller::instance()->checkData();
        emit Controller::instance()->onNavigation(0);
        QCOMPARE(leftNavigation.size(), 1);
        QCOMPARE(rightNavigation.size(), 0);
        m_control->active = 1;
        Controller::instance()->checkData();
        // The repeated check is deliberate: if it connected the same pane again, the single emit
        // below would be counted twice on the right.
        Controller::instance()->checkData();
        emit Controller::instance()->onNavigation(1);
        QCOMPARE(leftNavigation.size(), 1);
        QCOMPARE(rightNavigation.size(), 1);
        // A pane's navigation state reaches the toolbar.
        QSignalSpy state(Controller::instance(), &Controller::isNavigation);
        // The right pane is the active one at this point.
        emit m_right.isNavigation(true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, 60000);
        m_control->show(0, nullptr);
        m_control->show(1, nullptr);
    }

private:
    // Builds the model a row describes and hands ownership to the caller. "cloud:AmazonS3:b/x"
    // splits into the type "AmazonS3" and the path "b/x"; a colon inside the path would cut it
    // short. Any prefix other than local or cloud ends up as search results.
    std::unique_ptr<QAbstractItemModel> make(const QString& pane, bool selection)
    {
        const QStringList parts = pane.split(QLatin1Char(':'));
        const SkovelTest::Selection selected{qMakePair(quint64(5), QStringLiteral("/some/item"))};
        if (parts.first() == QLatin1String("local")) {
            // Any word but "w" and "o" selects the missing folder, so a mistyped row would test
            // the read-only case.
            const QString folder = parts.at(1) == QLatin1String("w")   ? m_writable
                                   : parts.at(1) == QLatin1String("o") ? m_other
                                                                       : m_readOnly;
            auto model = std::make_unique<FakeLocalModel>(folder, QUuid::createUuid());
            if (selection)
                model->selection = selected;
            return model;
        }
        if (parts.first() == QLatin1String("cloud")) {
            auto model = std::make_unique<FakeCloudModel>(parts.at(2), account(parts.at(1)), QUuid::createUuid());
            if (selection)
                model->selection = selected;
            return model;
        }
        auto model = std::make_unique<FakeSearchModel>(parts.at(1).toInt(), m_searchRoot, QStringLiteral("needle"));
        if (selection)
            model->selection = selected;
        return model;
    }

    QTemporaryDir m_dir;
    QString m_writable;
    QString m_other;
    QString m_readOnly;
    QString m_searchRoot;
    // Declared before m_control, which holds their addresses: members are destroyed in reverse
    // order, so the control goes first.
    FakePane m_left;
    FakePane m_right;
    std::unique_ptr<FakePaneControl> m_control;
    // Written by the lambdas from initTestCase() and read by checks().
    Outcome m_outcome;
};

// Both classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// after them.
SKOVEL_TEST_MAIN(ControllerTest)
#include "tst_controller.moc"
