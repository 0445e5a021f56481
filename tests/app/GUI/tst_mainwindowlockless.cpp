// test-peers: swift
// test-labels: slow
//
// Closing a window that holds no session lock (a file stands where the sessions folder
// belongs, from before its start) during an upload: the window copies a file of four parts
// into a bucket of Swift's s3api through a relay that holds the upload in its second part,
// and is closed (Yes to the question) once the peer holds the first. The close's cancel ends
// the held request, and the close returns only after the upload was aborted at
// the provider, so the peer's own listing holds no unfinished upload and no abort is kept
// for a later start; the history records the upload cancelled and says that it cannot be
// continued after a crash and that it was removed, and nothing is offered for continuing.

#include "locklesscopy.h"
#include "peers.h"

using namespace MainWindowDriver;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

class TestMainWindowLockless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        QString failure;
        QVERIFY2(m_copy.prepare(peer, 0, &failure), qPrintable(failure));
    }

    void closeAbortsTheRunningUpload()
    {
        StartedWindow window;
        QString failure;
        QVERIFY2(m_copy.untilPartStored(*window, &failure), qPrintable(failure));
        QVERIFY2(closeWithYes(*window, &failure), qPrintable(failure));

        // Aborted before the close returned, while the provider could still be reached.
        QCOMPARE(m_copy.unfinishedUploads(), QStringList());
        QCOMPARE(UploadTest::keptAborts(), QJsonArray());

        const QList<QJsonObject> cancelled = journalRecords(EventRecord::StatusCancel);
        QCOMPARE(cancelled.size(), 1);
        const QJsonObject record = cancelled.first();
        // Its description, written once the provider answered the abort, says so.
        const QString message = record.value(EventRecord::Message).toString();
        QVERIFY2(!record.contains(EventRecord::UploadInfo)
                     && message.contains(QStringLiteral("cannot be continued after a crash"))
                     && message.contains(QStringLiteral("was removed from the storage")),
                 qPrintable(QJsonDocument(record).toJson()));
        QVERIFY(NRQ::Skovel::Core::EventManager::instance().interruptedUploads().isEmpty());
    }

private:
    LocklessCopy m_copy;
};

SKOVEL_TEST_MAIN(TestMainWindowLockless)
#include "tst_mainwindowlockless.moc"
