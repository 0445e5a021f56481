// test-peers: swift xvfb
// test-labels: slow
//
// The application as a new user meets it, in this process over an empty home: the
// start-up steps and the window, Account > Add > S3 Compatible against Swift's s3api, a
// 30 MiB file copied into a bucket and back with F5 under a speed limit (a relay in front
// of the peer holds each copy part-way until the queue shows it so), the bytes compared,
// the history with its two successes, and a screenshot
// of the window for a person to look at. Then what goes wrong or grows large: a journal
// that is no journal, an account whose test fails, a folder of 2,500 objects.

#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Menu/cloudtypelist.h"
#include "GUI/Report/reportdialog.h"
#include "Models/queuemodel.h"

#include "Accounts/accountdialogdriver.h"
#include "faultrelay.h"
#include "mainwindowdriver.h"
#include "peers.h"
#include "screenshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

using namespace AccountDialogDriver;
using namespace MainWindowDriver;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

constexpr qint64 FileSize = 30 * 1024 * 1024;
// Where the relay holds a copy: the connection through which this much went is held early
// in its part, whose rest is far more than the socket buffers take in.
constexpr qint64 HeldAt = 2 * 1024 * 1024;
constexpr int ManyObjects = 2500;

QString peerEndpoint()
{
    return QStringLiteral("http://") + qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT");
}

QVariantMap s3Config()
{
    return {{"CloudId", QUuid::createUuid().toString()}, {"CloudType", "S3Compatible"},
            {"Endpoint", peerEndpoint()}, {"UseSsl", false}, {"Signature", "V4"},
            {"AccessKey", qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY")},
            {"SecretKey", qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY")}};
}

bool createBucket(const QString& name)
{
    try {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(s3Config()));
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        return cloud && cloud->createContainers(QJsonObject{{"name", name}});
    } catch (const std::exception& e) {
        qWarning() << "bucket not made:" << e.what();
        return false;
    }
}

// Swift's bulk upload makes every member of a tar archive an object of the container;
// what failed, or empty.
QString storeManyObjects(const NrqTestPeers::SwiftPeer& swift, const QString& container, const QString& folder,
                         const QString& work)
{
    QDir().mkpath(work + QLatin1Char('/') + folder);
    for (int i = 0; i < ManyObjects; ++i) {
        QFile file(QStringLiteral("%1/%2/object-%3.txt").arg(work, folder).arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) <= 0)
            return QStringLiteral("cannot write ") + file.fileName();
    }
    const QString archive = work + QStringLiteral("/many.tar");
    if (QProcess::execute(QStringLiteral("tar"), {"-cf", archive, "-C", work, folder}) != 0)
        return QStringLiteral("tar failed");
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-D", "-", "-H", "X-Auth-User: " + swift.user, "-H",
                                        "X-Auth-Key: " + swift.key, swift.authUrl});
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return QStringLiteral("no token: ") + QString::fromLocal8Bit(curl.readAllStandardError());
    QString token;
    for (const QByteArray& line : curl.readAllStandardOutput().split('\n')) {
        if (line.toLower().startsWith("x-auth-token:"))
            token = QString::fromLatin1(line.mid(13).trimmed());
    }
    if (token.isEmpty())
        return QStringLiteral("no token in the answer");
    // A one-replica Swift on a loaded machine may drop the long extraction; storing the
    // same archive again only replaces the same objects.
    QString failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess put;
        put.start(QStringLiteral("curl"), {"-sS", "-X", "PUT", "-H", "X-Auth-Token: " + token, "-H",
                                           "Accept: application/json", "--data-binary", "@" + archive,
                                           swift.storageUrl + QLatin1Char('/') + container + "?extract-archive=tar"});
        if (!put.waitForFinished(180000) || put.exitCode() != 0) {
            put.kill();
            put.waitForFinished(5000);
            failure = QStringLiteral("bulk upload failed (curl %1): %2")
                          .arg(put.exitCode())
                          .arg(QString::fromLocal8Bit(put.readAllStandardError()));
            continue;
        }
        const QByteArray body = put.readAllStandardOutput();
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        if (answer.value(QStringLiteral("Number Files Created")).toInt() == ManyObjects)
            return QString();
        failure = QStringLiteral("bulk upload answered: ") + QString::fromUtf8(body);
    }
    return failure;
}

// The dialog takes the focus, so that leaving a field finishes its editing; asked again
// on the answer's next turn while it does not (a bare X display has no window manager
// that would activate it).
bool activeForInput(QWidget* dialog)
{
    if (dialog->isActiveWindow())
        return true;
    dialog->activateWindow();
    return false;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMainWindowEndToEnd : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    QString m_bucket;
    QString m_source;
    QString m_target;
    QUuid m_account;
    QUuid m_volume;
    // The account's endpoint: the peer behind a relay that can hold a copy part-way.
    NrqTest::FaultRelay m_relay;

    PanelWidget* pane(int index) { return MainWindowDriver::pane(*m_window, index); }

    static bool queueEnded(int successes)
    {
        return QueueOperationManager::instance()->items().isEmpty()
               && journalRecords(NRQ::Skovel::Core::EventRecord::StatusSuccess).size() >= successes;
    }

    // The copy that F5 started goes through the relay, which holds it (holdAfter() before
    // F5): waits until the queue model announces its row part-way, lets it go on and waits
    // for the queue to empty; what went wrong in failure.
    bool watchQueue(int successes, QString* failure)
    {
        NRQ::Skovel::Models::QueueModel queue;
        bool partWay = false;
        QString shown = QStringLiteral("no change");
        QObject watch; // ends the connection below with this frame
        connect(&queue, &QAbstractItemModel::dataChanged, &watch, [&] {
            shown.clear();
            for (int row = 0; row < queue.rowCount(); ++row) {
                const QModelIndex index = queue.index(row, 0);
                const quint64 processed = index.data(Qt::EditRole).toULongLong();
                const quint64 total = index.data(Qt::DisplayPropertyRole).toULongLong();
                shown += QStringLiteral("%1 %2 of %3 bytes; ").arg(index.data().toString()).arg(processed).arg(total);
                if (processed > 0 && processed < total)
                    partWay = true;
            }
        });
        queue.load();
        const bool held =
            QTest::qWaitFor([&] { return m_relay.holdReached() || queueEnded(successes); }, 240000)
            && m_relay.holdReached();
        const bool seen = held && QTest::qWaitFor([&partWay] { return partWay; }, 240000);
        m_relay.releaseHold();
        if (!held) {
            *failure = QStringLiteral("the copy did not reach the relay's hold at %1 bytes (%2 went through); "
                                      "queue rows: %3, errors: %4")
                           .arg(HeldAt)
                           .arg(m_relay.passedSinceHold())
                           .arg(QueueOperationManager::instance()->items().size())
                           .arg(journalRecords(NRQ::Skovel::Core::EventRecord::StatusError).size());
            return false;
        }
        if (!seen) {
            *failure = QStringLiteral("with the copy held at %1 bytes no change of the queue model showed its "
                                      "row part-way; the last showed: %2")
                           .arg(HeldAt)
                           .arg(shown);
            return false;
        }
        if (!QTest::qWaitFor([successes] { return queueEnded(successes); }, 240000)) {
            *failure = QStringLiteral("the copy did not end once released: queue rows %1, successes %2 of %3, "
                                      "errors %4")
                           .arg(QueueOperationManager::instance()->items().size())
                           .arg(journalRecords(NRQ::Skovel::Core::EventRecord::StatusSuccess).size())
                           .arg(successes)
                           .arg(journalRecords(NRQ::Skovel::Core::EventRecord::StatusError).size());
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(s3);
        QVERIFY(m_relay.start(s3.port));
        // A journal that is no journal, left by something else.
        const QString logs = SkovelTest::currentHome()->config() + QStringLiteral("/Logs");
        QDir().mkpath(logs);
        QFile journal(logs + QStringLiteral("/events_VantixSkovel.json"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write("{\"ID\": [unfinished \x01\x02 garbage");
        journal.close();

        m_window = start();
        QString failure;
        // Other windows on the display may hold the focus.
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));

        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvwin"));
        QVERIFY(createBucket(m_bucket));
        const QString root = SkovelTest::currentHome()->root();
        m_source = root + QStringLiteral("/source");
        m_target = root + QStringLiteral("/target");
        QDir().mkpath(m_source);
        QDir().mkpath(m_target);
        QFile big(m_source + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < FileSize; written += block.size()) {
            for (int i = 0; i < block.size(); i += 4)
                *reinterpret_cast<quint32*>(block.data() + i) = QRandomGenerator::global()->generate();
            QVERIFY(big.write(block) == block.size());
        }
        big.close();

        // The panes open the root volume by themselves.
        m_volume = rootVolume(*m_window, &failure);
        QVERIFY2(!m_volume.isNull(), qPrintable(failure));
    }

    // A copy that a failed check left held goes on, so that the next case's requests pass.
    void cleanup() { m_relay.releaseHold(); }

    void corruptJournalGivesAnEmptyHistory()
    {
        bool empty = false;
        // The journal is read before the history shows: armed for as long as the other waits.
        SkovelTest::ModalAnswer answer(
            [&empty](QWidget* widget) {
                auto* history = qobject_cast<NRQ::Skovel::GUI::Report::ReportDialog*>(widget);
                if (!history)
                    return false;
                empty =
                    history->findChild<QLabel*>(QStringLiteral("emptyLabel")) && !history->findChild<QTableView*>();
                history->reject();
                return true;
            },
            60000);
        entryOf(menuOf(*m_window, "Window"), "History")->trigger();
        QCOMPARE(answer.answered(), 1);
        QVERIFY(empty);
        QVERIFY(m_window->isVisible());
    }

    void accountFailingItsTest()
    {
        Boxes seen;
        bool refused = false;
        bool started = false;
        // The answer runs again in the loops of the boxes it opens: once is enough.
        SkovelTest::ModalAnswer answer(
            [&](QWidget* widget) {
                auto* dialog = qobject_cast<Dialog*>(widget);
                if (!dialog || started || !activeForInput(dialog))
                    return false;
                started = true;
                typeInto(edit(dialog, "Display Name:"), "Wrong");
                typeInto(edit(dialog, "Access Key:"), qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY"));
                typeInto(edit(dialog, "Secret Key:"), "not-the-secret");
                QLineEdit* endpoint = edit(dialog, "Endpoint");
                typeInto(endpoint, peerEndpoint());
                leave(endpoint);
                QTest::mouseClick(useSsl(dialog), Qt::LeftButton, {}, QPoint(2, useSsl(dialog)->height() / 2));
                {
                    Answers boxes;
                    QTest::mouseClick(testButton(dialog), Qt::LeftButton);
                    seen = boxes.boxes();
                }
                refused = dialog->isVisible();
                dialog->reject();
                return true;
            },
            60000);
        QAction* provider = entryOf(NRQ::Skovel::GUI::Menu::CloudTypeList::instance(), "S3 Compatible");
        QVERIFY(provider);
        provider->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answer.answered(), 1, 60000);
        QCOMPARE(seen.errors, 1);
        QCOMPARE(seen.success, 0);
        QVERIFY(refused);
        QVERIFY(storedRecords().isEmpty());
    }

    void addAccountFromTheMenu()
    {
        QVERIFY(entryOf(menuOf(*m_window, "Account"), "Add..."));
        bool started = false;
        SkovelTest::ModalAnswer answer(
            [this, &started](QWidget* widget) {
                auto* dialog = qobject_cast<Dialog*>(widget);
                if (!dialog || started || !activeForInput(dialog))
                    return false;
                started = true;
                typeInto(edit(dialog, "Display Name:"), "Swift S3");
                typeInto(edit(dialog, "Access Key:"), qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY"));
                typeInto(edit(dialog, "Secret Key:"), qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY"));
                typeInto(edit(dialog, "Default path:"), m_bucket);
                QLineEdit* endpoint = edit(dialog, "Endpoint");
                typeInto(endpoint, QStringLiteral("http://") + m_relay.endpoint());
                leave(endpoint);
                QTest::mouseClick(useSsl(dialog), Qt::LeftButton, {}, QPoint(2, useSsl(dialog)->height() / 2));
                Answers boxes;
                QTest::mouseClick(okButton(dialog), Qt::LeftButton);
                return true;
            },
            60000);
        entryOf(NRQ::Skovel::GUI::Menu::CloudTypeList::instance(), "S3 Compatible")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answer.answered(), 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(storedRecords().size(), 1, 60000);
        m_account = QUuid(storedRecords().first().value("CloudId").toString());
        QCOMPARE(storedRecords().first().value("DefaultPath").toString(), m_bucket + "/");
    }

    void copyUpAndBack()
    {
        QVERIFY(!m_account.isNull());
        SettingsManager::instance().setMaxSpeed(QStringLiteral("4096"));

        // Up: the file in the left pane, the bucket in the right one.
        QString failure;
        QVERIFY2(showBoth(*m_window, m_volume, m_source, m_account, m_bucket + "/", &failure), qPrintable(failure));
        QVERIFY2(clickRow(pane(0), "big.bin", 60000, &failure), qPrintable(failure));
        std::unique_ptr<QueueEndRefresh> refresh = std::make_unique<QueueEndRefresh>();
        m_relay.holdAfter(HeldAt, NrqTest::FaultRelay::ToServer);
        QVERIFY2(copyWithF5(*m_window, &failure), qPrintable(failure));
        QVERIFY2(watchQueue(1, &failure), qPrintable(failure));
        // The queue's end clears the selections and lists the bucket again: over before
        // the next click.
        QVERIFY2((failure = refresh->wait(pane(1))).isEmpty(), qPrintable(failure));

        // Back: the object in the right pane, the empty folder in the left one.
        QVERIFY2(showBoth(*m_window, m_volume, m_target, m_account, m_bucket + "/", &failure), qPrintable(failure));
        QVERIFY2(clickRow(pane(1), "big.bin", 60000, &failure), qPrintable(failure));
        refresh = std::make_unique<QueueEndRefresh>();
        m_relay.holdAfter(HeldAt, NrqTest::FaultRelay::ToClient);
        QVERIFY2(copyWithF5(*m_window, &failure), qPrintable(failure));
        QVERIFY2(watchQueue(2, &failure), qPrintable(failure));
        QVERIFY2((failure = refresh->wait(pane(1))).isEmpty(), qPrintable(failure));

        QCOMPARE(QFileInfo(m_target + "/big.bin").size(), FileSize);
        QVERIFY(fileBytes(m_target + "/big.bin") == fileBytes(m_source + "/big.bin"));
        SettingsManager::instance().setMaxSpeed(QString());

        // The history: the upload and the download, both successes.
        int rows = -1;
        SkovelTest::ModalAnswer answer(
            [&rows](QWidget* widget) {
                auto* history = qobject_cast<NRQ::Skovel::GUI::Report::ReportDialog*>(widget);
                if (!history)
                    return false;
                auto* table = history->findChild<QTableView*>();
                rows = table && table->model() ? table->model()->rowCount() : -2;
                history->reject();
                return true;
            },
            60000);
        entryOf(menuOf(*m_window, "Window"), "History")->trigger();
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(rows, 2);
        const QList<QJsonObject> successes = journalRecords(NRQ::Skovel::Core::EventRecord::StatusSuccess);
        QCOMPARE(successes.size(), 2);

        // For a person to look at.
        QVERIFY(!SkovelTest::saveScreenshot(m_window.get(), QStringLiteral("main-window-after-copies")).isEmpty());
    }

    void folderOfManyObjects()
    {
        QVERIFY(!m_account.isNull());
        NRQ_REQUIRE_SWIFT(swift);
        const QString stored = storeManyObjects(swift, m_bucket, QStringLiteral("many"),
                                                SkovelTest::currentHome()->root() + QStringLiteral("/manywork"));
        QVERIFY2(stored.isEmpty(), qPrintable(stored));
        // The folder appears in the bucket's listing; Return on it opens it.
        QString failure;
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));
        pane(1)->openAccount(m_account, m_bucket + "/", pane(1)->currentIndex());
        // A listing that ends after the click would take the selection away from the row.
        QVERIFY2(relist(pane(1), &failure), qPrintable(failure));
        QVERIFY2(clickRow(pane(1), "many", 60000, &failure), qPrintable(failure));
        // Return opens the current row.
        QTRY_COMPARE_WITH_TIMEOUT(pane(1)->currentView()->currentIndex().row(), rowNamed(pane(1), "many").row(), 60000);
        QTest::keyClick(pane(1)->currentView(), Qt::Key_Return);
        // Every object in pages, and the ".." row.
        int rows = 0;
        const bool all = QTest::qWaitFor(
            [&] {
                QTableView* shown = pane(1)->currentView();
                rows = shown && shown->model() ? shown->model()->rowCount(shown->rootIndex()) : 0;
                return rows == ManyObjects + 1;
            },
            120000);
        QVERIFY2(all, qPrintable(QStringLiteral("%1 rows shown").arg(rows)));
        QVERIFY(rowNamed(pane(1), "object-2499.txt").isValid());
        QVERIFY(rowNamed(pane(1), "object-0000.txt").isValid());
    }

    void cleanupTestCase()
    {
        // A copy that a failed check left held ends with the window.
        m_relay.releaseHold();
        if (!m_window)
            return;
        QVERIFY(m_window->close());
        finish(m_window);
    }
};

SKOVEL_TEST_MAIN(TestMainWindowEndToEnd)

#include "tst_mainwindowendtoend.moc"
