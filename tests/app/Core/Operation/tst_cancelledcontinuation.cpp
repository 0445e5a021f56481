// test-peers: swift
// test-labels: slow
//
// A continued multipart upload cancelled before it sent anything, against Swift's s3api:
// its row is cancelled while the continuation waits for the operation thread, while it
// waits in the queue for a free start (every start taken by uploads whose answers are
// held), or after its start while the engine's threads are all taken (before its first
// job). Each time the journal gets a "Cancel" record with the upload id it continued, the
// upload is offered again in the same session, and continued it stores the file's bytes
// without sending the stored part again, or declined it is aborted at the provider.

#include "crashtestsupport.h"
#include "heldbodyconnection.h"
#include "heldoperationthread.h"

#include "Core/Operation/abandoneduploads.h"

using namespace CrashTest;
using namespace HeldOperation;

namespace {

constexpr int EngineThreads = 4;

// Lets every held answer go whatever way the test ends.
struct HeldAnswers
{
    HeldAnswers() { HeldBodyConnection::arm(HeldBodyConnection::Mode::HoldAnswers); }
    ~HeldAnswers() { HeldBodyConnection::release(); }
};

} // namespace

class CancelledContinuationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        m_peer = swift;
        m_python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
        useChunks();
        // After the settings, which set the engine's thread count from the user's.
        NRQ::Cloud::OperationManager::setThreadCount(EngineThreads);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-recancel"));
        m_account = s3Account(swift, m_bucket, SwiftId);
        m_reader = S3Reader(swift, m_python, m_bucket);
        m_connection.reset(NRQ::Cloud::Api::CloudFactory::create(m_account));
        QVERIFY(m_connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*m_connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(m_account))));
        QVERIFY(OperationManager::instance());
    }

    void init()
    {
        HeldBodyConnection::release();
        CountingConnection::reset();
        QVERIFY(EventManager::instance().save(QJsonArray()));
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
    }

    void cleanup()
    {
        // A case that failed half-way leaves no row running into the next.
        HeldBodyConnection::release();
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 120000);
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
    }

    void cleanupTestCase()
    {
        HeldBodyConnection::release();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void cancelledBeforeItSentAnything_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("continued");
        for (const char* stage : {"before its operation is made", "waiting for a free start", "before its first job"}) {
            QTest::addRow("%s, continued", stage) << QString::fromLatin1(stage) << true;
            QTest::addRow("%s, declined", stage) << QString::fromLatin1(stage) << false;
        }
    }

    void cancelledBeforeItSentAnything()
    {
        QFETCH(QString, stage);
        QFETCH(bool, continued);
        const QString file = m_source + QStringLiteral("/resumed.big");
        const QByteArray content = randomBytes(2 * Chunk + Chunk / 2);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/resumed.big").arg(m_case);
        // Cancelled before, with its first part stored.
        const QByteArray uploadId = m_connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {});
        QVERIFY(!uploadId.isEmpty());
        QVERIFY(!m_connection->uploadMultipart(m_bucket, QLatin1Char('/') + key, uploadId, 1, content.left(Chunk),
                                               QUuid::createUuid())
                     .isEmpty());
        QVERIFY(EventManager::instance().save(QJsonArray{cancelRecord(file, key, uploadId)}));
        QCOMPARE(EventManager::instance().interruptedUploads().size(), 1);
        EventManager::instance().restoreInterruptedUploads();
        const QUuid row(EventManager::instance().interruptedUploads().first().toObject().value(EventRecord::Id).toString());

        QueueOperationManager* queue = QueueOperationManager::instance();
        int others = 0;
        if (stage == QLatin1String("before its operation is made")) {
            HeldOperationThread held;
            QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
            queue->continueInterrupted(row);
            queue->onRemoveItem(row);
        } else {
            HeldAnswers answers;
            const bool freeStart = stage == QLatin1String("before its first job");
            // Every start of the queue taken, or every thread of the engine.
            const int limit = NRQ::Skovel::Core::Settings::SettingsManager::instance().currentThreadCount();
            others = freeStart ? EngineThreads : limit + 1;
            QStringList files;
            for (int i = 0; i < others; ++i) {
                files.append(m_source + QStringLiteral("/other%1.bin").arg(i));
                QVERIFY(writeFile(files.last(), randomBytes(1000)));
            }
            submit(0, m_source, m_bucket + QStringLiteral("/case%1/").arg(m_case), files, m_account);
            QTRY_VERIFY2_WITH_TIMEOUT(queue->runningCount() == others && HeldBodyConnection::held() == EngineThreads,
                                      qPrintable(QStringLiteral("%1 of %2 running, %3 of %4 answers held")
                                                     .arg(queue->runningCount())
                                                     .arg(others)
                                                     .arg(HeldBodyConnection::held())
                                                     .arg(EngineThreads)),
                                      120000);
            // The continuation and the marker reach the operation thread together, as two
            // calls do on a busy thread: the wait for a free start must not sleep over the marker.
            std::shared_ptr<std::atomic<bool>> marker;
            {
                HeldOperationThread held;
                QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
                queue->continueInterrupted(row);
                marker = postMarker();
            }
            QVERIFY2(markerReached(marker), "a call posted with the continuation did not run on the operation thread");
            QCOMPARE(queue->isRunning(row), freeStart);
            queue->onRemoveItem(row);
            QVERIFY2(operationThreadReached(), "the operation thread ran no call posted to it");
        }
        // The record it was continued from, the others' and its own.
        QVERIFY2(waitForRecords(others + 2), qPrintable(QStringLiteral("%1 records expected, the journal: %2")
                                                            .arg(others + 2)
                                                            .arg(journalText())));
        QVERIFY(CountingConnection::snapshot().partsSent.isEmpty());

        // Offered again as it was: the upload id it continued, in this session.
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QVERIFY2(offered.size() == 1, qPrintable(journalText()));
        const QJsonObject again = offered.first().toObject();
        QCOMPARE(again.value(EventRecord::Path).toString(), file);
        QCOMPARE(again.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        QCOMPARE(again.value(EventRecord::UploadInfo).toString(), QString::fromUtf8(uploadId));
        QCOMPARE(again.value(EventRecord::CloudPath).toString(), m_bucket + QLatin1Char('/') + key);
        QCOMPARE(again.value(EventRecord::UploadSize).toString(), QString::number(Chunk));
        EventManager::instance().restoreInterruptedUploads();
        const QUuid offeredRow(again.value(EventRecord::Id).toString());

        CountingConnection::reset();
        if (continued) {
            queue->continueInterrupted(offeredRow);
            QVERIFY2(waitForRecords(others + 3), qPrintable(QStringLiteral("%1 records expected, the journal: %2")
                                                                .arg(others + 3)
                                                                .arg(journalText())));
            const QJsonObject last = EventManager::instance().load().last().toObject();
            QCOMPARE(last.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
            QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("sha256")).toString(),
                     sha256(content));
            const QList<quint64> sent = CountingConnection::snapshot().partsSent;
            QStringList parts;
            for (quint64 part : sent)
                parts.append(QString::number(part));
            QVERIFY2(!sent.contains(1) && sent.contains(2), qPrintable(QStringLiteral("parts sent: ") + parts.join(' ')));
        } else {
            queue->removeInterruptedItem(offeredRow);
            NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
            QCOMPARE(keptAborts(), QJsonArray());
            QCOMPARE(m_reader.ask(QStringLiteral("sha256"), key).value(QStringLiteral("missing")).toBool(), true);
        }
        QCOMPARE(UploadTest::settledListing([&] { return unfinishedUploads(key); }, {}), QStringList());
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
    }

private:
    static QString journalText()
    {
        return QString::fromUtf8(QJsonDocument(EventManager::instance().load()).toJson());
    }

    QJsonObject cancelRecord(const QString& file, const QString& key, const QByteArray& uploadId) const
    {
        const QFileInfo info(file);
        return {{EventRecord::Id, QUuid::createUuid().toString()},
                {EventRecord::Path, file},
                {EventRecord::Type, EventRecord::TypeCopy},
                {EventRecord::IsFile, true},
                {EventRecord::Status, EventRecord::StatusCancel},
                {EventRecord::UploadInfo, QString::fromUtf8(uploadId)},
                {EventRecord::UploadSize, QString::number(Chunk)},
                {EventRecord::CloudId, SwiftId},
                {EventRecord::CloudPath, m_bucket + QLatin1Char('/') + key},
                {EventRecord::DateModified, info.lastModified().toString(EventRecord::DateFormat)},
                {EventRecord::FileSize, QString::number(info.size())},
                {EventRecord::TimeModified, QString::number(info.lastModified().toSecsSinceEpoch())}};
    }

    QStringList unfinishedUploads(const QString& key) const
    {
        return unfinishedUploadsAt(m_python, m_peer, m_bucket, key);
    }

    QTemporaryDir m_root;
    NrqTestPeers::S3Peer m_peer;
    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
    QVariantMap m_account;
    S3Reader m_reader;
    QString m_python;
    QString m_bucket;
    QString m_source;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(CancelledContinuationTest)
#include "tst_cancelledcontinuation.moc"
