// The main window's status bar: only the build version right after start, the transfer
// speed while the queue holds rows (never below zero), the error count with its icon, the
// "| " before the speed and the count after the window title while errors are recorded,
// the history of those errors on a click on the indicator, a failed abort of an abandoned
// upload counted as every failure is, and a status tick that never makes the window wait
// for the queue's sums.

#include "Config/globalconfig.h"
#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Report/reportdialog.h"
#include "GUI/mainwindow.h"

#include "skoveltest.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::GUI::MainWindow;

namespace {

QLabel* label(MainWindow& window, const char* name)
{
    return window.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
}

QString small(const QString& text)
{
    return QStringLiteral("<span style = 'font-size: 12px'>%1</span>").arg(text);
}

QString speedOf(double bytes)
{
    return NRQ::Skovel::GUI::Delegates::SizeDelegate::sizeText(1, bytes);
}

// One queue row whose progress record the test moves; removed at the end of the test.
class Row
{
public:
    Row()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        // The source may still run on the sums' thread as the row goes: it owns its count.
        queue->setProgressSource([row = m_row, done = m_done] {
            return QJsonArray{QJsonObject{{"name", row.toString() + QStringLiteral(" | /f")},
                                          {"size", 1000000.0},
                                          {"count", done->load()},
                                          {"status", "upload"}}};
        });
        queue->addItem(QStringLiteral("/f"), m_row, 1000000, 1, false);
        queue->registerOperation(m_row, m_id);
        queue->setRunning(m_row, m_id);
    }
    ~Row()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->removeId(m_row, m_id);
        queue->setProgressSource([] { return QJsonArray(); });
    }
    void setDone(double done) { m_done->store(done); }

private:
    QUuid m_row = QUuid::createUuid();
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<std::atomic<double>> m_done = std::make_shared<std::atomic<double>>(0);
};

// The tests give the ticks by hand.
void stopTicks(MainWindow& window)
{
    QTimer* timer = window.findChild<QTimer*>(QStringLiteral("statusTimer"));
    QVERIFY(timer);
    timer->stop();
}

// One status tick of the window, up to the label update it brings.
bool tick(MainWindow& window)
{
    QSignalSpy ready(QueueOperationManager::instance(), &QueueOperationManager::speedReady);
    window.onStatusRequest();
    // The signal may come before a wait would begin.
    if (!QTest::qWaitFor([&ready] { return !ready.isEmpty(); }, 60000))
        return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

void recordError()
{
    QJsonObject record{{NRQ::Skovel::Core::EventRecord::Status, NRQ::Skovel::Core::EventRecord::StatusError},
                       {NRQ::Skovel::Core::EventRecord::Message, QStringLiteral("refused")},
                       {NRQ::Skovel::Core::EventRecord::Path, QStringLiteral("/f")}};
    QMetaObject::invokeMethod(OperationManager::instance(), "setEvent", Q_ARG(QJsonObject, record));
}

} // namespace

class TestMainWindowStatus : public QObject
{
    Q_OBJECT

private slots:
    void init() { OperationManager::instance()->clearErrors(); }

    void startShowsTheVersionOnly()
    {
        MainWindow window;
        stopTicks(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        QLabel* version = label(window, "buildVersionLabel");
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("<span style = 'font-size: 12px'>Build version: 1.2.0.280 </span>"));
        QVERIFY(version->isVisible());
        QVERIFY(tick(window));
        QVERIFY(!label(window, "speedLabel")->isVisible());
        QVERIFY(!label(window, "errorCountLabel")->isVisible());
        QVERIFY(!label(window, "errorIconLabel")->isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellox Skovel"));
    }

    void speed_data()
    {
        QTest::addColumn<QList<double>>("done");
        QTest::addColumn<double>("shown");
        QTest::newRow("first tick") << QList<double>{0, 2048} << 2048.0;
        QTest::newRow("steady") << QList<double>{1000, 3000, 300000} << 297000.0;
        QTest::newRow("nothing done") << QList<double>{5000, 5000} << 0.0;
        // A row left the active ones: the done bytes fell, which shows as no speed.
        QTest::newRow("done bytes fell") << QList<double>{9000, 4000} << 0.0;
    }

    void speed()
    {
        QFETCH(QList<double>, done);
        QFETCH(double, shown);
        MainWindow window;
        stopTicks(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        Row row;
        for (double value : done) {
            row.setDone(value);
            QVERIFY(tick(window));
        }
        QLabel* speed = label(window, "speedLabel");
        QVERIFY(speed->isVisible());
        QCOMPARE(speed->text(), small(QStringLiteral("Speed: %1/s").arg(speedOf(shown))));
    }

    void errors()
    {
        MainWindow window;
        stopTicks(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        Row row;
        recordError();
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 1, 60000);
        QVERIFY(tick(window));
        QVERIFY(label(window, "errorCountLabel")->isVisible());
        QVERIFY(label(window, "errorIconLabel")->isVisible());
        QCOMPARE(label(window, "errorCountLabel")->text(), small(QStringLiteral("1")));
        QCOMPARE(label(window, "speedLabel")->text(), small(QStringLiteral("| Speed: %1/s").arg(speedOf(0))));
        // The badge stands after the title.
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Pellox Skovel (1)"), 60000);

        recordError();
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 2, 60000);
        QVERIFY(tick(window));
        QCOMPARE(label(window, "errorCountLabel")->text(), small(QStringLiteral("2")));
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Pellox Skovel (2)"), 60000);

        OperationManager::instance()->clearErrors();
        QVERIFY(tick(window));
        QVERIFY(!label(window, "errorCountLabel")->isVisible());
        QVERIFY(!label(window, "errorIconLabel")->isVisible());
        QCOMPARE(label(window, "speedLabel")->text(), small(QStringLiteral("Speed: %1/s").arg(speedOf(0))));
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Pellox Skovel"), 60000);
    }

    // The abort of an abandoned upload fails (nothing listens at the account's endpoint):
    // the window counts it with the other failures.
    void failedAbortIsCounted()
    {
        MainWindow window;
        stopTicks(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        const uint retries = config.retryCount();
        config.setRetryCount(0);
        using namespace NRQ::Cloud;
        const QString id = QUuid::createUuid().toString();
        const QVariantMap dead{{Config::CloudType, TypeName::S3Compatible},
                               {Config::CloudId, id},
                               {QStringLiteral("Name"), QStringLiteral("Gone")},
                               {Config::Endpoint, QStringLiteral("http://127.0.0.1:1/")},
                               {Config::UseSsl, false},
                               {Config::S3::AccessKey, QStringLiteral("key")},
                               {Config::S3::SecretKey, QStringLiteral("secret")},
                               {Config::S3::Region, QStringLiteral("us-east-1")},
                               {QStringLiteral("ContainerName"), QStringLiteral("bucket")}};
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(dead))));
        namespace EventRecord = NRQ::Skovel::Core::EventRecord;
        NRQ::Skovel::Core::Operation::AbandonedUploads::abortLater(
            {QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                         {EventRecord::Path, QStringLiteral("/home/me/big.iso")},
                         {EventRecord::Type, EventRecord::TypeCopy},
                         {EventRecord::CloudId, id},
                         {EventRecord::CloudPath, QStringLiteral("bucket/big.iso")},
                         {EventRecord::UploadInfo, QStringLiteral("an-upload-id")}}});
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        config.setRetryCount(retries);
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 1, 60000);
        QVERIFY(tick(window));
        QVERIFY(label(window, "errorCountLabel")->isVisible());
        QCOMPARE(label(window, "errorCountLabel")->text(), small(QStringLiteral("1")));
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Pellox Skovel (1)"), 60000);
    }

    void indicatorOpensTheErrors_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("windows");
        QTest::newRow("count") << "errorCountLabel" << 1;
        QTest::newRow("icon") << "errorIconLabel" << 1;
        QTest::newRow("version") << "buildVersionLabel" << 0;
    }

    void indicatorOpensTheErrors()
    {
        QFETCH(QString, clicked);
        QFETCH(int, windows);
        MainWindow window;
        stopTicks(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        recordError();
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 1, 60000);
        QVERIFY(tick(window));

        int opened = 0;
        bool errorsOnly = false;
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            auto* history = qobject_cast<NRQ::Skovel::GUI::Report::ReportDialog*>(widget);
            if (!history)
                return false;
            ++opened;
            // The errors since start: the whole-journal choice is not offered.
            errorsOnly = true;
            for (QCheckBox* box : history->findChildren<QCheckBox*>()) {
                if (box->text() == QLatin1String("All") && box->isVisible())
                    errorsOnly = false;
            }
            history->reject();
            return true;
        });
        QLabel* target = window.statusBar()->findChild<QLabel*>(clicked);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
        QCoreApplication::processEvents();
        if (windows)
            QTRY_COMPARE_WITH_TIMEOUT(opened, windows, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(opened, windows);
        QCOMPARE(errorsOnly, windows == 1);
    }

    // The sums wait for the progress table's locks: the window must go on meanwhile.
    void tickDoesNotWaitForTheSums()
    {
        MainWindow window;
        stopTicks(window);
        Row row;
        // Shared with the sums' thread, which may still wait as a failed check ends the case;
        // the sums are let go and the source dropped whatever way it ends.
        struct Sums
        {
            QSemaphore release;
            std::atomic<bool> waited{false};
        };
        const auto sums = std::make_shared<Sums>();
        QueueOperationManager::instance()->setProgressSource([sums] {
            sums->waited = !sums->release.tryAcquire(1, 20000);
            return QJsonArray();
        });
        const auto restore = qScopeGuard([sums] {
            sums->release.release(10);
            QueueOperationManager::instance()->setProgressSource([] { return QJsonArray(); });
        });
        QSignalSpy ready(QueueOperationManager::instance(), &QueueOperationManager::speedReady);
        window.onStatusRequest();
        // Back here while the sums still wait; a second tick meanwhile starts nothing.
        window.onStatusRequest();
        QCOMPARE(ready.size(), 0);
        sums->release.release(10);
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 60000);
        QVERIFY(!sums->waited);
    }
};

SKOVEL_TEST_MAIN(TestMainWindowStatus)

#include "tst_mainwindowstatus.moc"
