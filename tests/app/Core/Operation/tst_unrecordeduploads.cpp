// test-peers: swift
// test-labels: slow
//
// Unfinished uploads at the provider whose id no record names, against Swift's s3api
// behind a relay that reads the requests: a begin whose answer the relay drops after
// Swift began the upload is sent again, and the upload that nobody heard of is swept
// once the issued one runs; a begin whose resume record cannot be written is never sent.
// The sweep of a record written before a begin reads the recorded uploads after its
// listing, so that an upload another process begins the same key with meanwhile is left
// to complete, and takes no upload begun long after the record. A begin that waited in the
// engine's queue behind another upload's parts is looked for from when it went out. An
// abort that the relay holds outlasts a bounded wait for the aborts and stays kept.

#include "crashtestsupport.h"
#include "logcapture.h"
#include "requestrelay.h"

#include "Core/Operation/uploadfileoperation.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtConcurrent>

#include <limits>

using namespace CrashTest;

namespace {

const QString RelayId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d11}");
const QRegularExpression BeginLine(QStringLiteral("^POST \\S*[?&]uploads(=|&|\\s)"));
const QRegularExpression ListingLine(QStringLiteral("^GET \\S*[?&]uploads(=|&|\\s)"));
const QRegularExpression PartLine(QStringLiteral("^PUT \\S*[?&]partNumber="));
const QRegularExpression AbortLine(QStringLiteral("^DELETE \\S*[?&]uploadId="));

// Role "complete" with "<file> <account file> <target path>": uploads the file and says
// "status <Status>" once the journal holds its record.
int completingChild(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("complete") || arguments.size() < 4)
        return 2;
    QFile accountFile(arguments.at(2));
    if (!accountFile.open(QIODevice::ReadOnly))
        return 3;
    const QVariantMap account = QJsonDocument::fromJson(accountFile.readAll()).object().toVariantMap();
    useChunks();
    const QString file = arguments.at(1);
    submit(0, QFileInfo(file).path(), arguments.at(3), {file}, account);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [file] {
        const QJsonObject record = recordOf(file);
        if (record.isEmpty())
            return;
        std::printf("status %s\n", qPrintable(record.value(EventRecord::Status).toString()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    check.start(50);
    return QCoreApplication::exec();
}

QJsonObject intentRecord(const QString& path, const QString& cloudId, const QString& cloudPath,
                         const QDateTime& written)
{
    return {{EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, path},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::CloudId, cloudId},
            {EventRecord::CloudPath, cloudPath},
            {EventRecord::UploadInfo, QString()},
            {EventRecord::IntentTime, written.toUTC().toString(Qt::ISODateWithMs)}};
}

} // namespace

class UnrecordedUploadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        QVERIFY(m_relay.start(swift.port));
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-unrecorded"));
        useChunks();
        m_direct = s3Account(swift, m_bucket, SwiftId);
        NrqTestPeers::S3Peer relayed = swift;
        relayed.endpoint = m_relay.endpoint();
        m_relayed = s3Account(relayed, m_bucket, RelayId);
        m_reader = S3Reader(swift, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        QVERIFY(makeBucket(m_direct));
        QVERIFY(addAccounts({m_direct, m_relayed}));
        QVERIFY(OperationManager::instance());
        NrqTest::LogCapture::install();
    }

    void init()
    {
        QVERIFY(EventManager::instance().clearHistory());
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
    }

    void cleanup()
    {
        m_relay.release(QStringLiteral("listing"));
        m_relay.release(QStringLiteral("parts"));
        m_relay.release(QStringLiteral("abort"));
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
    }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void retriedBeginLeavesNoUpload_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("status");
        // Two attempts of the engine in all, and libcurl may send a begin once more on a
        // connection that died under it: a later begin answered ends in a stored object.
        QTest::newRow("the first answer lost") << 1 << QString(EventRecord::StatusSuccess);
        QTest::newRow("every answer lost") << std::numeric_limits<int>::max() << QString(EventRecord::StatusError);
    }

    // Swift begins an upload for each begin whose answer is lost, and the begin is sent again;
    // the object is stored from the one answered, or the upload fails when none was. No
    // upload that nobody heard of stays billed.
    void retriedBeginLeavesNoUpload()
    {
        QFETCH(int, lost);
        QFETCH(QString, status);
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        const uint retries = config.retryCount();
        config.setRetryCount(2);
        const QString file = m_source + QStringLiteral("/retried.big");
        const QByteArray content = randomBytes(2 * Chunk + 10);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/retried.big").arg(m_case);
        const int begins = m_relay.seen(BeginLine);
        const int swallowed = m_relay.swallowed();
        const int abandoned = m_relay.abandoned();
        m_relay.swallowReplies(BeginLine, lost);

        submit(0, m_source, targetPath(), {file}, m_relayed);
        const bool recorded = waitForRecords(1);
        config.setRetryCount(retries);
        m_relay.swallowReplies(BeginLine, 0);
        QVERIFY(recorded);
        QCOMPARE(recordOf(file).value(EventRecord::Status).toString(), status);
        const int sent = m_relay.seen(BeginLine) - begins;
        QVERIFY2(sent >= 2, qPrintable(QString::number(sent)));
        // A begin that a stalled peer did not answer before the client gave up had no
        // answer to lose.
        QCOMPARE(m_relay.swallowed() - swallowed + m_relay.abandoned() - abandoned, qMin(lost, sent));
        if (status == QLatin1String(EventRecord::StatusSuccess))
            QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("sha256")).toString(),
                     sha256(content));

        expectNothingLeftOf(key);
    }

    // Every engine thread sends a part of another upload, held by the relay, when the begin
    // is made: it waits in the engine's queue, a day on the clock of the records written
    // before a begin. When it goes out its answer is lost and it is sent again: the upload
    // Swift began for the lost answer is swept all the same.
    void beginHeldInTheQueueIsSwept()
    {
        using NRQ::Skovel::Core::Operation::UploadFileOperation;
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        const uint retries = config.retryCount();
        config.setRetryCount(2);
        // A failed wait must not leave the retries or the moved clock to the tests after.
        const auto restore = qScopeGuard([&config, retries] {
            config.setRetryCount(retries);
            UploadFileOperation::setIntentClockOffset(0);
        });
        const int threads = NRQ::Cloud::OperationManager::configuredThreadCount();
        const QString busy = m_source + QStringLiteral("/busy.big");
        // More parts than the engine has threads.
        const QByteArray busyContent = randomBytes((threads + 1) * Chunk);
        QVERIFY(writeFile(busy, busyContent));
        const QString file = m_source + QStringLiteral("/queued.big");
        const QByteArray content = randomBytes(2 * Chunk + 10);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/queued.big").arg(m_case);
        m_relay.hold(QStringLiteral("parts"), PartLine);
        submit(0, m_source, targetPath(), {busy}, m_relayed);
        QTRY_COMPARE_WITH_TIMEOUT(m_relay.held(QStringLiteral("parts")), threads, 120000);

        UploadFileOperation::setIntentClockOffset(-24 * 3600);
        submit(0, m_source, targetPath(), {file}, m_relayed);
        QTRY_VERIFY2_WITH_TIMEOUT(!intentTimeOf(file).isEmpty(),
                                  qPrintable(QStringLiteral("no record before the begin of %1 in %2")
                                                 .arg(file, QString::fromUtf8(QJsonDocument(storedResumeRecords()).toJson()))),
                                  120000);
        UploadFileOperation::setIntentClockOffset(0);
        const int begins = m_relay.seen(BeginLine);
        const int swallowed = m_relay.swallowed();
        const int abandoned = m_relay.abandoned();
        m_relay.swallowReplies(BeginLine, 1);
        m_relay.release(QStringLiteral("parts"));
        const bool recorded = waitForRecords(2);
        config.setRetryCount(retries);
        m_relay.swallowReplies(BeginLine, 0);
        QVERIFY(recorded);
        QCOMPARE(recordOf(busy).value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(recordOf(file).value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        const int sent = m_relay.seen(BeginLine) - begins;
        QVERIFY2(sent >= 2, qPrintable(QString::number(sent)));
        // As above: a begin the client gave up on before the peer answered had no answer to lose.
        QCOMPARE(m_relay.swallowed() - swallowed + m_relay.abandoned() - abandoned, 1);
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("sha256")).toString(),
                 sha256(content));

        expectNothingLeftOf(key);
    }

    // Without its resume record an upload cut off by a kill could not be found again: none
    // is begun, and the history names the file and why.
    void unwritableResumeStoreBeginsNothing()
    {
        const QString store = NRQ::Skovel::Core::ResumeStore::filePath();
        QCOMPARE(storedResumeRecords(), QJsonArray());
        QVERIFY(!QFileInfo::exists(store) || QFile::remove(store));
        // A folder in the file's place: no write can replace it, root or not.
        QVERIFY(QDir().mkpath(store));
        const QString file = m_source + QStringLiteral("/unrecorded.big");
        QVERIFY(writeFile(file, randomBytes(2 * Chunk + 10)));
        const QString key = QStringLiteral("case%1/unrecorded.big").arg(m_case);
        const int begins = m_relay.seen(BeginLine);

        submit(0, m_source, targetPath(), {file}, m_relayed);
        const bool recorded = waitForRecords(1);
        QVERIFY(QDir(store).removeRecursively());
        QVERIFY(recorded);
        const QJsonObject record = recordOf(file);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        const QString message = record.value(EventRecord::Message).toString();
        QVERIFY2(message.contains(file) && message.contains(store)
                     && message.contains(QStringLiteral("Filename refers to a directory")),
                 qPrintable(message));
        QCOMPARE(m_relay.seen(BeginLine), begins);
        QCOMPARE(unfinishedUploads(key), QStringList());
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("missing")).toBool(), true);
    }

    // A record of this key written before a begin, left by a window that ended, is swept
    // while another process uploads the same key: the sweep's listing is held until that
    // process has begun and recorded its upload, whose parts wait until the sweep is done.
    void sweepLeavesAnotherProcessesUpload()
    {
        using NRQ::Skovel::Core::Operation::AbandonedUploads;
        const QString file = m_source + QStringLiteral("/shared.big");
        const QByteArray content = randomBytes(2 * Chunk + 10);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/shared.big").arg(m_case);
        m_relay.hold(QStringLiteral("listing"), ListingLine);
        m_relay.hold(QStringLiteral("parts"), PartLine);
        AbandonedUploads::abortLater({intentRecord(m_source + QStringLiteral("/ended.big"), RelayId,
                                                   m_bucket + QLatin1Char('/') + key,
                                                   QDateTime::currentDateTimeUtc())});
        QTRY_COMPARE_WITH_TIMEOUT(m_relay.held(QStringLiteral("listing")), 1, 60000);

        const QString accountFile = m_source + QStringLiteral("/account.json");
        QVERIFY(writeFile(accountFile, QJsonDocument(QJsonObject::fromVariantMap(m_relayed)).toJson()));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("complete"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {file, accountFile, targetPath()});
        QVERIFY(child.waitForStarted(10000));
        // Begun at the provider and recorded by the other process; its parts wait.
        QTRY_VERIFY2_WITH_TIMEOUT(!recordedUploadId(file).isEmpty() && m_relay.held(QStringLiteral("parts")) > 0,
                                  qPrintable(QStringLiteral("recorded upload id \"%1\", parts held %2")
                                                 .arg(recordedUploadId(file))
                                                 .arg(m_relay.held(QStringLiteral("parts")))),
                                  120000);
        QCOMPARE(unfinishedUploads(key), QStringList{recordedUploadId(file)});

        m_relay.release(QStringLiteral("listing"));
        AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        m_relay.release(QStringLiteral("parts"));
        QVERIFY(child.waitForFinished(180000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(output.contains("status Success"), output.constData());
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("sha256")).toString(),
                 sha256(content));
        QCOMPARE(settledUploads(key, {}), QStringList());
    }

    void sweepTakesOnlyUploadsOfTheBeginsTime_data()
    {
        QTest::addColumn<qint64>("recordAgeSeconds");
        QTest::addColumn<bool>("taken");
        QTest::newRow("begun as the record was written") << qint64(0) << true;
        QTest::newRow("begun a day after the record") << qint64(24 * 3600) << false;
    }

    // An upload of the key that nobody names, begun now, against a record of the key
    // written before a begin some time ago.
    void sweepTakesOnlyUploadsOfTheBeginsTime()
    {
        QFETCH(qint64, recordAgeSeconds);
        QFETCH(bool, taken);
        using NRQ::Skovel::Core::Operation::AbandonedUploads;
        const QString key = QStringLiteral("case%1/later.big").arg(m_case);
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_direct));
        QVERIFY(connection);
        const QByteArray uploadId = connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {});
        QVERIFY(!uploadId.isEmpty());

        AbandonedUploads::abortLater({intentRecord(m_source + QStringLiteral("/later.big"), SwiftId,
                                                   m_bucket + QLatin1Char('/') + key,
                                                   QDateTime::currentDateTimeUtc().addSecs(-recordAgeSeconds))});
        AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        if (taken)
            QCOMPARE(settledUploads(key, {}), QStringList());
        else
            QCOMPARE(unfinishedUploads(key), QStringList{QString::fromUtf8(uploadId)});
        if (!taken)
            connection->abortMultipartUpload(m_bucket, QLatin1Char('/') + key, uploadId);
    }

    // A bounded wait for the aborts returns while the relay holds one: it says that a pass
    // still runs and logs the upload, whose record stays kept for the next start. Let
    // through, the abort ends the pass, the record goes and the peer holds no upload.
    void heldAbortOutlastsABoundedWait()
    {
        using NRQ::Skovel::Core::Operation::AbandonedUploads;
        const QString key = QStringLiteral("case%1/held.big").arg(m_case);
        const QString cloudPath = m_bucket + QLatin1Char('/') + key;
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_direct));
        QVERIFY(connection);
        const QString uploadId =
            QString::fromUtf8(connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {}));
        QVERIFY(!uploadId.isEmpty());
        m_relay.hold(QStringLiteral("abort"), AbortLine);
        NrqTest::LogCapture::clear();
        AbandonedUploads::abortLater({QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                                                  {EventRecord::Path, m_source + QStringLiteral("/held.big")},
                                                  {EventRecord::Type, EventRecord::TypeCopy},
                                                  {EventRecord::CloudId, RelayId},
                                                  {EventRecord::CloudPath, cloudPath},
                                                  {EventRecord::UploadInfo, uploadId}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_relay.held(QStringLiteral("abort")), 1, 60000);

        // Off the test's thread, so that a wait that ignored its bound fails here instead of
        // hanging. The task touches only process-wide state; on every way out the hold goes
        // first (the guard), so that the wait can end, and then the pool joins the task.
        QThreadPool waiter;
        const auto release = qScopeGuard([this] { m_relay.release(QStringLiteral("abort")); });
        const QFuture<bool> bounded = QtConcurrent::run(&waiter, [] { return AbandonedUploads::waitForOwnAborts(300); });
        QTRY_VERIFY2_WITH_TIMEOUT(bounded.isFinished(),
                                  "waitForOwnAborts(300) has not returned while the relay holds the abort", 60000);
        QVERIFY2(!bounded.result(), "waitForOwnAborts(300) said that no abort runs while the relay holds it");
        QCOMPARE(keptAborts().size(), 1);
        QCOMPARE(keptAborts().first().toObject().value(EventRecord::UploadInfo).toString(), uploadId);
        const QStringList logged = NrqTest::LogCapture::matching(QStringLiteral("for the next start"));
        QVERIFY2(logged.size() == 1 && logged.first().contains(cloudPath), qPrintable(logged.join(QLatin1Char('\n'))));
        QCOMPARE(unfinishedUploads(key), QStringList{uploadId});

        m_relay.release(QStringLiteral("abort"));
        AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        QCOMPARE(settledUploads(key, {}), QStringList());
    }

private:
    // Once the aborts are done: no unfinished upload of the key, no abort kept, no resume record.
    void expectNothingLeftOf(const QString& key) const
    {
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(settledUploads(key, {}), QStringList());
        QCOMPARE(keptAborts(), QJsonArray());
        QCOMPARE(storedResumeRecords(), QJsonArray());
    }

    QString targetPath() const { return m_bucket + QStringLiteral("/case%1/").arg(m_case); }

    QStringList unfinishedUploads(const QString& key) const { return m_reader.unfinishedUploads(key); }
    QStringList settledUploads(const QString& key, const QStringList& expected) const
    {
        return settledListing([&] { return unfinishedUploads(key); }, expected);
    }

    // The time of the record the resume store holds for the file before its begin, or empty.
    static QString intentTimeOf(const QString& file)
    {
        for (const QJsonValue& value : storedResumeRecords()) {
            const QJsonObject record = value.toObject();
            if (record.value(EventRecord::Path).toString() == file
                && record.value(EventRecord::UploadInfo).toString().isEmpty())
                return record.value(EventRecord::IntentTime).toString();
        }
        return QString();
    }

    // The upload id that the resume store names for the file, whichever process wrote it.
    static QString recordedUploadId(const QString& file)
    {
        for (const QJsonValue& value : storedResumeRecords()) {
            if (value.toObject().value(EventRecord::Path).toString() == file)
                return value.toObject().value(EventRecord::UploadInfo).toString();
        }
        return QString();
    }

    QTemporaryDir m_root;
    NrqTest::RequestRelay m_relay;
    QVariantMap m_direct;
    QVariantMap m_relayed;
    S3Reader m_reader;
    QString m_bucket;
    QString m_source;
    int m_case = 0;
};

SKOVEL_TEST_MAIN_WITH_CHILD(UnrecordedUploadsTest, completingChild)
#include "tst_unrecordeduploads.moc"
