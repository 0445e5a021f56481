// test-peers: swift
// test-labels: slow
//
// A continued multipart upload that its window never took over, against Swift's s3api: a
// child process continues an upload cancelled with its first part stored, and is closed as
// the window closes while its operation thread has not made the continuing operation yet,
// or killed while that operation waits in the queue for a free start. The next start (this
// process, the same home) offers the upload again with its upload id and the bytes stored;
// continued, it stores the file's bytes without sending the stored part again; declined,
// it is aborted at the provider. A continuation whose resume record cannot be written is
// not begun: the row stays offered with the upload in the journal.

#include "crashtestsupport.h"
#include "heldbodyconnection.h"
#include "heldoperationthread.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/transferengine.h"

#include <QSignalSpy>

using namespace CrashTest;
using namespace HeldOperation;

namespace {

constexpr int EngineThreads = 4;

QVariantMap accountOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().toVariantMap()
                                          : QVariantMap();
}

// The window's close while transfers run, with the operation thread held until the manager
// is stopped: the continuation reaches that thread only after the stop.
void closeBeforeTheTakeOver(const QUuid& row)
{
    HeldOperationThread held;
    if (!held.entered())
        return;
    QueueOperationManager::instance()->continueInterrupted(row);
    OperationManager::instance()->stop();
    held.release();
    OperationManager::cancelAll(30000, [] {});
    NRQ::Skovel::Core::TransferEngine::stop();
    OperationManager::threadInstance()->quit();
    OperationManager::threadInstance()->wait();
}

// Continues the row while every start of the queue is taken by uploads whose answers are
// held; says "waiting" once the continuing operation waits for a free start.
bool continueWithoutAFreeStart(const QUuid& row, const QString& folder, const QString& target,
                               const QVariantMap& account)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    HeldBodyConnection::arm(HeldBodyConnection::Mode::HoldAnswers);
    const int others = NRQ::Skovel::Core::Settings::SettingsManager::instance().currentThreadCount() + 1;
    QStringList files;
    for (int i = 0; i < others; ++i) {
        files.append(folder + QStringLiteral("/other%1.bin").arg(i));
        if (!writeFile(files.last(), randomBytes(1000)))
            return false;
    }
    submit(0, folder, target, files, account);
    if (!QTest::qWaitFor(
            [queue, others] { return queue->runningCount() == others && HeldBodyConnection::held() == EngineThreads; },
            120000))
        return false;
    queue->continueInterrupted(row);
    if (!markerReached(postMarker()) || queue->isRunning(row))
        return false;
    std::printf("waiting\n");
    std::fflush(stdout);
    return true;
}

// Roles "close" and "kill" with "<source folder> <account file> <target path>": takes the
// one upload the journal offers and continues it; "close" then closes as the window does
// and ends, "kill" waits for its SIGKILL.
int handoverChild(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if ((role != QLatin1String("close") && role != QLatin1String("kill")) || arguments.size() < 4)
        return 2;
    const QVariantMap account = accountOf(arguments.at(2));
    NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
    useChunks();
    NRQ::Cloud::OperationManager::setThreadCount(EngineThreads);
    NRQ::Skovel::Core::AccountManager::instance()->load();
    const QJsonArray offered = EventManager::instance().interruptedUploads();
    if (offered.size() != 1)
        return 3;
    EventManager::instance().restoreInterruptedUploads();
    const QUuid row(offered.first().toObject().value(EventRecord::Id).toString());
    if (role == QLatin1String("close")) {
        closeBeforeTheTakeOver(row);
        return OperationManager::threadInstance()->isFinished() ? 0 : 4;
    }
    if (!continueWithoutAFreeStart(row, arguments.at(1), arguments.at(3), account))
        return 5;
    // A child whose parent is gone ends itself.
    const pid_t parent = getppid();
    QTimer orphanCheck;
    QObject::connect(&orphanCheck, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::exit(6);
    });
    orphanCheck.start(1000);
    return QCoreApplication::exec();
}

} // namespace

class ContinuationHandoverTest : public SwiftBucketFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ::Cloud::OperationManager::setConnectionFactory(&CountingConnection::factory);
        useChunks();
        setUpSwiftBucket(QStringLiteral("nrq-handover"));
    }

    void init() { startCase(); }

    void cleanup() { NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts(); }

    void cleanupTestCase() { stopManager(); }

    void notTakenOverIsOfferedAgain_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("continued");
        for (const char* ending : {"closed before its operation is made", "killed while it waits for a free start"}) {
            QTest::addRow("%s, continued", ending) << QString::fromLatin1(ending) << true;
            QTest::addRow("%s, declined", ending) << QString::fromLatin1(ending) << false;
        }
    }

    void notTakenOverIsOfferedAgain()
    {
        QFETCH(QString, ending);
        QFETCH(bool, continued);
        const bool closed = ending.startsWith(QLatin1String("closed"));
        const CancelledUpload upload = cancelledWithFirstPart(QStringLiteral("resumed.big"));
        QVERIFY(!upload.id.isEmpty());
        const QString accountFile = m_source + QStringLiteral("/account.json");
        QVERIFY(writeFile(accountFile, QJsonDocument(QJsonObject::fromVariantMap(m_account)).toJson()));
        const QStringList arguments{m_source, accountFile, m_bucket + QStringLiteral("/case%1/").arg(m_case)};

        QByteArray output;
        if (closed) {
            const int code = SkovelTest::runChild(QStringLiteral("close"), arguments, 180000, &output);
            QVERIFY2(code == 0, qPrintable(QStringLiteral("the child ended with %1: %2")
                                               .arg(code)
                                               .arg(QString::fromUtf8(output.right(3000)))));
        } else {
            QVERIFY(killWhileWaiting(arguments, &output));
        }

        // The next start: offered as it was.
        EventManager& journal = EventManager::instance();
        QJsonObject again;
        checkOfferedAsItWas(upload, &again, QString::fromUtf8(output.right(3000)));
        if (QTest::currentTestFailed())
            return;
        // Never continued: the history holds the cancel once, as before the Continue.
        if (closed)
            QVERIFY2(journal.load().size() == 1, qPrintable(journalText()));
        const int records = journal.load().size();
        journal.restoreInterruptedUploads();
        const QUuid row(again.value(EventRecord::Id).toString());

        if (continued) {
            QueueOperationManager::instance()->continueInterrupted(row);
            QVERIFY2(waitForRecords(records + 1), qPrintable(journalText()));
            QCOMPARE(journal.load().last().toObject().value(EventRecord::Status).toString(),
                     QString(EventRecord::StatusSuccess));
            checkContinuedAfterItsFirstPart(upload);
        } else {
            QueueOperationManager::instance()->removeInterruptedItem(row);
            checkDeclinedIsGone(upload);
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(UploadTest::settledListing([&] { return unfinishedUploads(upload.key); }, {}), QStringList());
        QCOMPARE(storedResumeRecords(), QJsonArray());
        QVERIFY(journal.interruptedUploads().isEmpty());
    }

    void unwritableResumeRecordKeepsTheRowOffered()
    {
        const CancelledUpload upload = cancelledWithFirstPart(QStringLiteral("kept.big"));
        QVERIFY(!upload.id.isEmpty());
        EventManager& journal = EventManager::instance();
        QCOMPARE(journal.interruptedUploads().size(), 1);
        journal.restoreInterruptedUploads();
        QueueOperationManager* queue = QueueOperationManager::instance();
        QCOMPARE(queue->interruptedItems().size(), 1);
        const QUuid row = queue->interruptedItems().first()->globalId();

        // A folder where the resume records belong: no write can replace it, root's neither.
        const QString store = NRQ::Skovel::Core::ResumeStore::filePath();
        QCOMPARE(storedResumeRecords(), QJsonArray());
        QVERIFY(!QFileInfo::exists(store) || QFile::remove(store));
        QVERIFY(QDir().mkpath(store));
        QSignalSpy continuations(queue, &QueueOperationManager::continueUpload);
        queue->continueInterrupted(row);
        QVERIFY(QDir(store).removeRecursively());
        QCOMPARE(continuations.size(), 0);
        QVERIFY(queue->items().isEmpty());
        QCOMPARE(queue->interruptedItems().size(), 1);
        QCOMPARE(queue->interruptedItems().first()->globalId(), row);
        const QJsonArray offered = journal.interruptedUploads();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toObject().value(EventRecord::UploadInfo).toString(), QString::fromUtf8(upload.id));

        // Nothing of it was lost: continued now, it sends only what the provider lacks.
        queue->continueInterrupted(row);
        QCOMPARE(continuations.size(), 1);
        QVERIFY2(waitForRecords(2), qPrintable(journalText()));
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), upload.key).value(QStringLiteral("sha256")).toString(),
                 sha256(upload.content));
        QVERIFY(!CountingConnection::snapshot().partsSent.contains(1));
        QCOMPARE(UploadTest::settledListing([&] { return unfinishedUploads(upload.key); }, {}), QStringList());
        QCOMPARE(storedResumeRecords(), QJsonArray());
    }

private:
    // Runs the "kill" child until its continuation waits for a free start, then kills it.
    static bool killWhileWaiting(const QStringList& arguments, QByteArray* output)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("kill"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!output->contains("waiting\n")) {
            if (child.state() != QProcess::Running || waited.elapsed() > 180000) {
                *output += child.readAll();
                qWarning() << "the child's continuation never waited for a free start:" << output->right(3000);
                child.kill();
                child.waitForFinished(30000);
                return false;
            }
            child.waitForReadyRead(200);
            *output += child.readAll();
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        return child.waitForFinished(30000) && child.exitStatus() == QProcess::CrashExit;
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(ContinuationHandoverTest, handoverChild)
#include "tst_continuationhandover.moc"
