// test-peers: swift
//
// The journal keeps the last 1000 records. A cancelled multipart upload whose record the
// limit drops, against Swift's s3api, is aborted at the provider: its parts do not stay
// billed with nothing naming them, and the log and a history record of its own say so. An
// offer still open on that record (the start's question, or the queue's row) then says the
// upload is gone, and nothing goes to the aborted upload id.

#include "Operation/crashtestsupport.h"
#include "logcapture.h"

#include <QSignalSpy>

using namespace CrashTest;

class EventManagerTrimTest : public SwiftBucketFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUpSwiftBucket(QStringLiteral("nrq-trim"));
        NrqTest::LogCapture::install();
    }

    void init() { startCase(); }

    void cleanup() { NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts(); }

    void cleanupTestCase() { stopManager(); }

    // A full journal whose oldest record is the cancelled upload; one more record drops it.
    void droppedUploadIsAborted()
    {
        const CancelledUpload upload = cancelledWithFirstPart(QStringLiteral("trimmed.big"));
        QVERIFY(!upload.id.isEmpty());
        QCOMPARE(unfinishedUploads(upload.key), QStringList{QString::fromUtf8(upload.id)});
        fillBehind();
        QCOMPARE(EventManager::instance().interruptedUploads().size(), 1);

        EventManager::instance().appendEvent(UploadTest::copiedFileRecord(EventManager::Limit));

        QCOMPARE(settledListing([&] { return unfinishedUploads(upload.key); }, {}), QStringList());
        const QString uploadId = QString::fromUtf8(upload.id);
        const QString cloudPath = m_bucket + QLatin1Char('/') + upload.key;
        const auto told = [&] {
            for (const QJsonValue& value : EventManager::instance().load()) {
                const QString text = value.toObject().value(EventRecord::Message).toString();
                if (text.contains(uploadId))
                    return text;
            }
            return QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!told().isEmpty(), qPrintable(journalText().right(3000)), 60000);
        QVERIFY2(told().contains(upload.file) && told().contains(QStringLiteral("can no longer be continued"))
                     && told().contains(cloudPath + QStringLiteral(" (upload id ") + uploadId
                                        + QStringLiteral(") was removed from the storage")),
                 qPrintable(told()));
        const QStringList logged = NrqTest::LogCapture::matching(uploadId);
        QVERIFY2(!logged.filter(QStringLiteral("dropped from the full history")).isEmpty()
                     && !abortLines(logged, cloudPath, uploadId, QStringLiteral("aborted at the storage")).isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
        // The journal stays at its limit, with nothing left to continue or abort.
        QCOMPARE(EventManager::instance().load().size(), EventManager::Limit);
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
        QCOMPARE(keptAborts(), QJsonArray());
        QVERIFY(EventManager::instance().errors().isEmpty());
    }

    // The offer was made before the record was dropped; the user answers Yes afterwards.
    void offerAnsweredAfterTheDrop_data()
    {
        QTest::addColumn<bool>("fromQueue");
        QTest::newRow("the start's question") << false;
        QTest::newRow("the queue's row") << true;
    }

    void offerAnsweredAfterTheDrop()
    {
        QFETCH(bool, fromQueue);
        const CancelledUpload upload = cancelledWithFirstPart(QStringLiteral("offered.big"));
        QVERIFY(!upload.id.isEmpty());
        fillBehind();
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QCOMPARE(offered.size(), 1);
        const QUuid row(offered.first().toObject().value(EventRecord::Id).toString());
        QueueOperationManager* queue = QueueOperationManager::instance();
        EventManager::instance().restoreInterruptedUploads();
        QCOMPARE(queue->interruptedItems().size(), 1);

        EventManager::instance().appendEvent(UploadTest::copiedFileRecord(EventManager::Limit));

        QSignalSpy continued(queue, &QueueOperationManager::continueUpload);
        QSignalSpy gone(queue, &QueueOperationManager::interruptedUploadsGone);
        QJsonArray goneRecords;
        if (fromQueue) {
            queue->continueInterrupted(row);
            QCOMPARE(gone.size(), 1);
            goneRecords = gone.first().first().toJsonArray();
            QVERIFY(queue->interruptedItems().isEmpty());
            QVERIFY(queue->items().isEmpty());
        } else {
            QVERIFY(EventManager::instance().handOverResumeData(offered, &goneRecords).isEmpty());
        }
        QCOMPARE(continued.size(), 0);
        QCOMPARE(goneRecords.size(), 1);
        QCOMPARE(goneRecords.first().toObject().value(EventRecord::Path).toString(), upload.file);
        // Nothing names it for a continuation: no resume record was written for it.
        QCOMPARE(storedResumeRecords(), QJsonArray());
        QCOMPARE(settledListing([&] { return unfinishedUploads(upload.key); }, {}), QStringList());
    }

private:
    // 999 records after the journal's one, so that it holds 1000.
    void fillBehind()
    {
        QJsonArray records = EventManager::instance().load();
        QCOMPARE(records.size(), 1);
        for (int i = 1; i < EventManager::Limit; ++i)
            records.append(UploadTest::copiedFileRecord(i));
        QVERIFY(EventManager::instance().save(records));
    }
};

SKOVEL_TEST_MAIN(EventManagerTrimTest)
#include "tst_eventmanagertrim.moc"
