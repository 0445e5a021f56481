// test-peers: swift
// test-labels: slow
//
// A window that holds no session lock (a file stands where the sessions folder belongs)
// and cannot write its records (a folder stands in the place of the journal, of the
// resume records and of the kept aborts: no write replaces them, root or not, as in a
// read-only or full home) cancels a multipart upload to Swift's s3api with its parts on
// the wire. Nothing keeps that abort on disk: the window aborts it from memory, the peer
// then lists no unfinished upload of the key, and the log says so with the key and the
// upload id. An abort that the provider refuses (a relay answers it with 403) leaves the
// upload at the peer, and the error list describes it with its key and upload id as
// staying there, never as tried again at the next start. The error list names each file
// that cannot be written, once.

#include "heldbodyconnection.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/resumestore.h"
#include "Models/reportmodel.h"
#include "Operation/Engine/operationmanager.h"

#include "logcapture.h"
#include "requestrelay.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QTemporaryDir>

using namespace UploadTest;
using NRQ::Skovel::Models::ReportModel;

namespace {

const QString DirectId = QStringLiteral("{5d1e7a30-8b2c-4e6f-a1d9-3c4b5a6e7f01}");
const QString RefusingId = QStringLiteral("{5d1e7a30-8b2c-4e6f-a1d9-3c4b5a6e7f02}");
constexpr int Threads = 4;

// The records of the error list that name the file.
int noticesOf(const QString& path)
{
    int count = 0;
    for (const QJsonObject& record : OperationManager::instance()->errors())
        count += record.value(EventRecord::Path).toString() == path ? 1 : 0;
    return count;
}

// The error list's description of the record that names the upload, as the list shows it.
QString errorDescriptionNaming(const QString& uploadId)
{
    QJsonArray records;
    for (const QJsonObject& record : OperationManager::instance()->errors())
        records.append(record);
    ReportModel list;
    list.setEvents(records);
    for (int row = 0; row < list.rowCount(); ++row) {
        const QString description = list.index(row, ReportModel::Description).data().toString();
        if (description.contains(uploadId))
            return description;
    }
    return QString();
}

} // namespace

class LocklessUnwritableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        QVERIFY(withoutSessionLock());
        NrqTest::LogCapture::install();
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
        QVERIFY(useChunks());
        // After the settings, which set the engine's thread count from the user's.
        NRQ::Cloud::OperationManager::setThreadCount(Threads);

        m_secret = swift.secretKey;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-unwritable"));
        m_direct = s3Account(swift, m_bucket, DirectId);
        QVERIFY(m_relay.start(swift.port));
        m_relay.setRule([](const QByteArray& method, const QByteArray& target) {
            return method == "DELETE" && target.contains("uploadId=") ? NrqTest::RequestRelay::Refuse
                                                                      : NrqTest::RequestRelay::Forward;
        });
        NrqTestPeers::S3Peer relayed = swift;
        relayed.endpoint = m_relay.endpoint();
        m_refusing = s3Account(relayed, m_bucket, RefusingId);
        m_reader = S3Reader(swift, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        QVERIFY(makeBucket(m_direct));
        QVERIFY(addAccounts({m_direct, m_refusing}));
        QVERIFY(OperationManager::instance());

        m_unwritable = QStringList{EventManager::filePath(), NRQ::Skovel::Core::ResumeStore::filePath(),
                                   NRQ::Skovel::Core::Operation::AbandonedUploads::filePath()};
        for (const QString& path : qAsConst(m_unwritable)) {
            QVERIFY(!QFileInfo::exists(path) || QFile::remove(path));
            QVERIFY(QDir().mkpath(path));
        }
    }

    void cleanupTestCase()
    {
        HeldBodyConnection::release();
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        for (const QString& path : qAsConst(m_unwritable))
            QDir(path).removeRecursively();
    }

    void cancelledUploadIsAbortedFromMemory_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("aborted") << false;
        QTest::newRow("the abort refused") << true;
    }

    void cancelledUploadIsAbortedFromMemory()
    {
        QFETCH(bool, refused);
        ++m_case;
        const QString source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        const QString file = source + QStringLiteral("/three.bin");
        QVERIFY(writeFile(file, randomBytes(2 * Chunk + Chunk / 2)));
        const QString key = QStringLiteral("case%1/three.bin").arg(m_case);
        const QString cloudPath = m_bucket + QLatin1Char('/') + key;
        const int errors = OperationManager::instance()->errors().size();

        QString uploadId;
        {
            HeldWhileInScope held(HeldBodyConnection::Mode::HoldBodies);
            const QList<QUuid> rows = submit(0, source, m_bucket + QStringLiteral("/case%1/").arg(m_case), {file},
                                             refused ? m_refusing : m_direct);
            // The provider has begun the upload and is sent its parts.
            QTRY_VERIFY_WITH_TIMEOUT(HeldBodyConnection::held() >= 1, 120000);
            QTRY_COMPARE_WITH_TIMEOUT(m_reader.unfinishedUploads(key).size(), 1, 60000);
            uploadId = m_reader.unfinishedUploads(key).first();
            QueueOperationManager::instance()->onRemoveItem(rows.first());
            QVERIFY(cancelSeen());
        }

        // Each wait ends as soon as what it waits for is there; a failing one once, at its bound.
        if (!refused) {
            // Aborted from memory: nothing of it stays billed (the peer's listing may lag
            // behind the abort), and the log says so.
            QCOMPARE(UploadTest::settledListing([&] { return m_reader.unfinishedUploads(key); }, {}, 120000),
                     QStringList());
            const bool logged = QTest::qWaitFor(
                [&] {
                    return !abortLines(NrqTest::LogCapture::lines(), cloudPath, uploadId,
                                       QStringLiteral("aborted at the storage"))
                                .isEmpty();
                },
                60000);
            QVERIFY2(logged, qPrintable(NrqTest::LogCapture::matching(uploadId).join(QLatin1Char('\n'))));
        } else {
            const bool named = QTest::qWaitFor([&] { return !errorDescriptionNaming(uploadId).isEmpty(); }, 120000);
            QVERIFY2(named, qPrintable(QStringLiteral("no error names the upload %1; the log: %2")
                                           .arg(uploadId, NrqTest::LogCapture::matching(uploadId).join(
                                                              QLatin1Char('\n')))));
            const QString description = errorDescriptionNaming(uploadId);
            // Nothing keeps it for the next start: the description says it stays, with its key.
            QVERIFY2(description.contains(cloudPath) && description.contains(QStringLiteral("stays"))
                         && !description.contains(QStringLiteral("tried again")),
                     qPrintable(description));
            QVERIFY2(!abortLines(NrqTest::LogCapture::lines(), cloudPath, uploadId, QStringLiteral("not aborted"))
                          .isEmpty(),
                     qPrintable(NrqTest::LogCapture::matching(uploadId).join(QLatin1Char('\n'))));
            QCOMPARE(m_reader.unfinishedUploads(key), QStringList{uploadId});
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_direct));
            QVERIFY(connection);
            connection->abortMultipartUpload(m_bucket, QLatin1Char('/') + key, uploadId.toUtf8());
        }
        for (const QString& line : NrqTest::LogCapture::matching(uploadId))
            QVERIFY2(!line.contains(m_secret), qPrintable(line));

        // The window says once that it cannot keep its history and its aborts.
        QVERIFY2(OperationManager::instance()->errors().size() > errors,
                 qPrintable(QString::number(OperationManager::instance()->errors().size())));
        (void)QTest::qWaitFor([] { return noticesOf(EventManager::filePath()) > 0; }, 60000);
        QCOMPARE(noticesOf(EventManager::filePath()), 1);
        QCOMPARE(noticesOf(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath()), 1);
    }

private:
    QTemporaryDir m_root;
    NrqTest::RequestRelay m_relay;
    QString m_bucket;
    QString m_secret;
    int m_case = 0;
    QVariantMap m_direct;
    QVariantMap m_refusing;
    QStringList m_unwritable;
    S3Reader m_reader;
};

SKOVEL_TEST_MAIN(LocklessUnwritableTest)
#include "tst_locklessunwritable.moc"
