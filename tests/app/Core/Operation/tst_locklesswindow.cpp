// test-peers: swift
// test-labels: slow
//
// A window that cannot take its session lock (a file stands where the sessions folder
// belongs, from before its start) uploads through the application's path (operation
// manager, queue, upload operation, engine) to Swift's s3api as any window does: a
// three-part upload ends whole. While its parts are on the wire no resume record is
// stored that another window could take, and one cancelled there is aborted at the
// provider, whose own listing then holds no unfinished upload of the key. Neither is
// offered for continuing, and the history's description of each says that it cannot be
// continued after a crash; that of the cancelled one, written once the provider answered
// the abort, says that it was removed, with its key and upload id.

#include "heldbodyconnection.h"

#include "Core/processsession.h"
#include "Models/reportmodel.h"
#include "Operation/Engine/operationmanager.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QTemporaryDir>

using namespace UploadTest;
using NRQ::Skovel::Core::ProcessSession;
using NRQ::Skovel::Models::ReportModel;
using NrqTest::CountingConnection;

namespace {

const QString SwiftId = QStringLiteral("{8a3c5e71-2b4d-4f6a-9c8e-1d2f3a4b5c01}");
constexpr int Threads = 4;

} // namespace

class LocklessWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        QVERIFY(withoutSessionLock());
        QVERIFY2(ProcessSession::lockFailure().contains(ProcessSession::folderPath()),
                 qPrintable(ProcessSession::lockFailure()));

        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
        QVERIFY(useChunks());
        // After the settings, which set the engine's thread count from the user's.
        NRQ::Cloud::OperationManager::setThreadCount(Threads);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-lockless"));
        m_account = s3Account(swift, m_bucket, SwiftId);
        m_reader = S3Reader(swift, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        // Its own aborts reach the account through the store, as in a window.
        QVERIFY(addBucketAccount(m_account));
        QVERIFY(OperationManager::instance());
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        CountingConnection::reset();
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
    }

    void cleanupTestCase()
    {
        HeldBodyConnection::release();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void multipartUploadKeepsNoRecord_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("uploaded whole") << false;
        QTest::newRow("cancelled with its parts on the wire") << true;
    }

    void multipartUploadKeepsNoRecord()
    {
        QFETCH(bool, cancel);
        const QString file = m_source + QStringLiteral("/three.bin");
        const QByteArray content = randomBytes(2 * Chunk + Chunk / 2);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/three.bin").arg(m_case);
        QString uploadId;
        {
            HeldWhileInScope held(cancel ? HeldBodyConnection::Mode::HoldBodies
                                         : HeldBodyConnection::Mode::PassThrough);
            const QList<QUuid> rows = submit(0, m_source, m_bucket + QStringLiteral("/case%1/").arg(m_case), {file},
                                             m_account);
            if (cancel) {
                // The provider has begun the upload and is sent its parts.
                QTRY_VERIFY_WITH_TIMEOUT(HeldBodyConnection::held() >= 1, 120000);
                QTRY_COMPARE_WITH_TIMEOUT(m_reader.unfinishedUploads(key).size(), 1, 60000);
                uploadId = m_reader.unfinishedUploads(key).first();
                QCOMPARE(storedResumeRecords(), QJsonArray());
                QueueOperationManager::instance()->onRemoveItem(rows.first());
                QVERIFY(cancelSeen());
                HeldBodyConnection::release();
            }
            QVERIFY(waitForRecords(1));
        }
        const QJsonObject record = recordOf(file);
        QCOMPARE(record.value(EventRecord::Status).toString(),
                 QString(cancel ? EventRecord::StatusCancel : EventRecord::StatusSuccess));
        QVERIFY2(!record.contains(EventRecord::UploadInfo), qPrintable(QJsonDocument(record).toJson()));
        QCOMPARE(storedResumeRecords(), QJsonArray());
        if (cancel) {
            QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("endMultipartUpload")), 0);
            // Aborted by this window: nothing of it stays billed.
            QTRY_COMPARE_WITH_TIMEOUT(m_reader.unfinishedUploads(key), QStringList(), 120000);
            QVERIFY(m_reader.ask("sha256", key).value("missing").toBool());
        } else {
            QCOMPARE(m_reader.ask("sha256", key).value("sha256").toString(), sha256(content));
            QCOMPARE(settledListing([&] { return m_reader.unfinishedUploads(key); }, {}), QStringList());
        }
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());

        // What the history shows of it.
        ReportModel history;
        history.setEvents(EventManager::instance().history());
        QCOMPARE(history.rowCount(), 1);
        const QString description = history.index(0, ReportModel::Description).data().toString();
        QVERIFY2(description.contains(QStringLiteral("cannot be continued after a crash"))
                     && description.contains(ProcessSession::folderPath()),
                 qPrintable(description));
        // Said to be removed once the provider answered, with its key and id.
        if (cancel)
            QVERIFY2(description.contains(QStringLiteral("%1/%2 (upload id %3) was removed from the storage")
                                              .arg(m_bucket, key, uploadId)),
                     qPrintable(description));
    }

private:
    QTemporaryDir m_root;
    QString m_source;
    QString m_bucket;
    int m_case = 0;
    QVariantMap m_account;
    S3Reader m_reader;
};

SKOVEL_TEST_MAIN(LocklessWindowTest)
#include "tst_locklesswindow.moc"
