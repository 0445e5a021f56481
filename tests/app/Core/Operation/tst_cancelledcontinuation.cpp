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

} // namespace

class CancelledContinuationTest : public SwiftBucketFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
        useChunks();
        // After the settings, which set the engine's thread count from the user's.
        NRQ::Cloud::OperationManager::setThreadCount(EngineThreads);
        setUpSwiftBucket(QStringLiteral("nrq-recancel"));
    }

    void init()
    {
        HeldBodyConnection::release();
        startCase();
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
        stopManager();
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
        // Cancelled before, with its first part stored.
        const CancelledUpload upload = cancelledWithFirstPart(QStringLiteral("resumed.big"));
        QVERIFY(!upload.id.isEmpty());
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
            HeldWhileInScope answers(HeldBodyConnection::Mode::HoldAnswers);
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
        QJsonObject again;
        checkOfferedAsItWas(upload, &again);
        if (QTest::currentTestFailed())
            return;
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
            checkContinuedAfterItsFirstPart(upload);
        } else {
            queue->removeInterruptedItem(offeredRow);
            checkDeclinedIsGone(upload);
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(UploadTest::settledListing([&] { return unfinishedUploads(upload.key); }, {}), QStringList());
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
    }
};

SKOVEL_TEST_MAIN(CancelledContinuationTest)
#include "tst_cancelledcontinuation.moc"
