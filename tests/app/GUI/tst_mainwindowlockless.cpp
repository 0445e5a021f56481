// test-peers: swift
// test-labels: slow
//
// Closing a window that holds no session lock (a file stands where the sessions folder
// belongs, from before its start) during an upload: the window copies a file of four parts
// into a bucket of Swift's s3api under a speed limit and is closed (Yes to the question)
// once the peer holds a part of it. The close returns only after the upload was aborted at
// the provider, so the peer's own listing holds no unfinished upload and no abort is kept
// for a later start; the history records the upload cancelled and says that it cannot be
// continued after a crash, and nothing is offered for continuing.

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/Settings/settingsmanager.h"
#include "Operation/Engine/operationmanager.h"

#include "mainwindowdriver.h"
#include "peers.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::Settings::SettingsManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

constexpr quint64 PartSize = 5 * 1024 * 1024;
constexpr qint64 FileSize = 3 * PartSize + PartSize / 2;

} // namespace

class TestMainWindowLockless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        // Before the window's start asks for its session.
        QVERIFY(UploadTest::withoutSessionLock());

        m_source = m_root.path() + QStringLiteral("/source");
        QVERIFY(UploadTest::writeFile(m_source + QStringLiteral("/big.bin"), UploadTest::randomBytes(FileSize)));
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvlockless"));
        m_account = QUuid::createUuid();
        QVERIFY(UploadTest::addBucketAccount(UploadTest::s3Account(peer, m_bucket, m_account.toString())));
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);

        SettingsManager::instance().setChunkSize(PartSize);
        // One part at a time, the first stored after ten seconds: the peer shows it long
        // before the upload could end.
        SettingsManager::instance().setMaxSpeed(QStringLiteral("512"));
        SettingsManager::instance().setThreadCount(1);
        NRQ::Cloud::OperationManager::setThreadCount(1);
    }

    void closeAbortsTheRunningUpload()
    {
        std::unique_ptr<MainWindow> window = start();
        // The volume watcher must stop on every way out, or the test cannot end.
        const auto stop = qScopeGuard([&window] { finish(window); });
        const QUuid volume = rootVolume(*window);
        QVERIFY(!volume.isNull());
        QVERIFY(showBoth(*window, volume, m_source, m_account, m_bucket + "/"));
        QString failure;
        QVERIFY2(clickRow(pane(*window, 0), QStringLiteral("big.bin"), 60000, &failure), qPrintable(failure));
        QVERIFY2(copyWithF5(*window, &failure), qPrintable(failure));
        // Begun at the provider, with a part stored.
        QVERIFY(UploadTest::waitForStoredPart(m_reader, 180000));

        QString question;
        SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes, &question));
        QVERIFY(window->close());
        QVERIFY2(question.contains(QStringLiteral("terminate all operations")), qPrintable(question));

        // Aborted before the close returned, while the provider could still be reached.
        const QJsonObject uploads = m_reader.ask(QStringLiteral("uploads"), QString());
        QVERIFY2(uploads.contains("uploads") && uploads.value("uploads").toArray().isEmpty(),
                 qPrintable(QJsonDocument(uploads).toJson()));
        QFile kept(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
        QVERIFY(!kept.open(QIODevice::ReadOnly) || QJsonDocument::fromJson(kept.readAll()).array().isEmpty());

        const QList<QJsonObject> cancelled = journalRecords(EventRecord::StatusCancel);
        QCOMPARE(cancelled.size(), 1);
        const QJsonObject record = cancelled.first();
        QVERIFY2(!record.contains(EventRecord::UploadInfo)
                     && record.value(EventRecord::Message).toString().contains(
                         QStringLiteral("cannot be continued after a crash")),
                 qPrintable(QJsonDocument(record).toJson()));
        QVERIFY(NRQ::Skovel::Core::EventManager::instance().interruptedUploads().isEmpty());
    }

private:
    QTemporaryDir m_root;
    QString m_source;
    QString m_bucket;
    QUuid m_account;
    UploadTest::S3Reader m_reader;
};

SKOVEL_TEST_MAIN(TestMainWindowLockless)
#include "tst_mainwindowlockless.moc"
