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

#include "Core/Operation/abandoneduploads.h"

#include "locklesscopy.h"
#include "peers.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>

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
        std::unique_ptr<MainWindow> window = start();
        // The volume watcher must stop on every way out, or the test cannot end.
        const auto stop = qScopeGuard([&window] { finish(window); });
        QString failure;
        QVERIFY2(m_copy.untilPartStored(*window, &failure), qPrintable(failure));

        QString question;
        SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes, &question));
        QVERIFY(window->close());
        QVERIFY2(question.contains(QStringLiteral("terminate all operations")), qPrintable(question));

        // Aborted before the close returned, while the provider could still be reached.
        const QJsonObject uploads = m_copy.reader().ask(QStringLiteral("uploads"), QString());
        QVERIFY2(uploads.contains("uploads") && uploads.value("uploads").toArray().isEmpty(),
                 qPrintable(QJsonDocument(uploads).toJson()));
        QFile kept(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
        QVERIFY(!kept.open(QIODevice::ReadOnly) || QJsonDocument::fromJson(kept.readAll()).array().isEmpty());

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
