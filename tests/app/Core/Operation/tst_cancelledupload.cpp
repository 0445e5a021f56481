// test-peers: swift
// test-labels: slow
//
// A cancel from the queue row stops an upload at once, through the application's upload
// path (operation manager, queue, upload operation, engine) against Swift's s3api and the
// local-folder storage, under a speed limit: a pass-through connection holds every body on
// the wire after its first bytes, the row is cancelled, and once the upload operation has
// taken the cancel the bodies are let go. Every body on the wire then ends before it is sent whole, no
// part begins after the cancel, no completion is sent and the provider holds no object of
// the key; the record says "Cancel", and a multipart upload's resume data continues it to
// the file's bytes without sending again a part stored before the cancel (a local-folder
// upload whose first two parts went through whole is cancelled in its third). A cancel that comes after the provider answered the completion (or the
// single request) is recorded as the success it is, and the object is whole.

#include "heldbodyconnection.h"

#include "Foundation/Utility/bandwidth.h"
#include "Operation/Engine/operationmanager.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QTemporaryDir>

#include <algorithm>

using namespace UploadTest;
using NRQ::Cloud::Utility::Bandwidth;
using NrqTest::CountingConnection;

namespace {

const QString SwiftId = QStringLiteral("{4d2e8f61-0a7b-4c3d-9e5f-6a1b2c3d4e01}");
const QString FolderId = QStringLiteral("{4d2e8f61-0a7b-4c3d-9e5f-6a1b2c3d4e02}");
constexpr int Threads = 4;
// Slow enough that no body can be sent whole before the test lets it go.
constexpr qint64 Limit = 1024 * 1024;

// Lets the speed limits go whatever way a test function ends.
struct SpeedLimit
{
    SpeedLimit()
    {
        Bandwidth::instance()->setNetworkMaxSpeed(Limit);
        Bandwidth::instance()->setFileSystemMaxSpeed(Limit);
    }
    ~SpeedLimit() { lift(); }
    static void lift()
    {
        Bandwidth::instance()->setNetworkMaxSpeed(0);
        Bandwidth::instance()->setFileSystemMaxSpeed(0);
    }
};

} // namespace

class CancelledUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory);
        QVERIFY(useChunks());
        // After the settings, which set the engine's thread count from the user's.
        NRQ::Cloud::OperationManager::setThreadCount(Threads);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-cancel"));
        m_store = m_root.path() + QStringLiteral("/store");
        QVERIFY(QDir().mkpath(m_store));
        m_accounts.insert("swift", s3Account(swift, m_bucket, SwiftId));
        m_accounts.insert("folder", folderAccount(m_store, FolderId));
        m_reader = S3Reader(swift, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        QVERIFY(makeBucket(m_accounts.value("swift")));
        QVERIFY(addAccounts(m_accounts.values()));
        QVERIFY(OperationManager::instance());
    }

    void init()
    {
        HeldBodyConnection::release();
        SpeedLimit::lift();
        QVERIFY(EventManager::instance().clearHistory());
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

    void cancelStopsTheTransfer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("onTheWire");
        // Parts below it are stored whole before the cancel (0: every body is held).
        QTest::addColumn<int>("firstHeld");
        // Swift takes parts side by side, up to the engine's thread count; the local folder one by one.
        QTest::newRow("swift: every part on the wire") << QStringLiteral("swift") << qint64(3 * Chunk + Chunk / 2) << Threads << 0;
        QTest::newRow("swift: parts still waiting") << QStringLiteral("swift") << qint64(5 * Chunk + Chunk / 2) << Threads << 0;
        QTest::newRow("folder: later parts waiting") << QStringLiteral("folder") << qint64(2 * Chunk + Chunk / 2) << 1 << 0;
        QTest::newRow("folder: cancelled in its third part")
            << QStringLiteral("folder") << qint64(3 * Chunk + Chunk / 2) << 1 << 3;
        for (const char* kind : {"swift", "folder"})
            QTest::addRow("%s: single request", kind) << QString::fromLatin1(kind) << qint64(Chunk / 2) << 1 << 0;
    }

    void cancelStopsTheTransfer()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(int, onTheWire);
        QFETCH(int, firstHeld);
        const bool multipart = size > Chunk;
        const QString file = m_source + QStringLiteral("/up.bin");
        const QByteArray content = randomBytes(size);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/up.bin").arg(m_case);

        {
            SpeedLimit limit;
            HeldWhileInScope held(HeldBodyConnection::Mode::HoldBodies, quint64(firstHeld));
            const QList<QUuid> rows = submit(0, m_source, targetOf(kind), {file}, m_accounts.value(kind));
            QTRY_COMPARE_WITH_TIMEOUT(HeldBodyConnection::held(), onTheWire, 120000);
            // The queue row's cancel button.
            QueueOperationManager::instance()->onRemoveItem(rows.first());
            QVERIFY(cancelSeen());
            HeldBodyConnection::release();
            QVERIFY(waitForRecords(1));
            // Every request of the upload has ended with the record.
            const QList<HeldBodyConnection::Body> bodies = HeldBodyConnection::bodies();
            int cut = 0;
            for (const HeldBodyConnection::Body& body : bodies) {
                const QByteArray what = QByteArray::number(body.part) + " handed " + QByteArray::number(body.handed)
                                        + " of " + QByteArray::number(body.size);
                if (body.part != 0 && body.part < quint64(firstHeld)) {
                    QVERIFY2(body.ended && !body.failed && body.handed == body.size, what.constData());
                    continue;
                }
                ++cut;
                QVERIFY2(body.ended && body.failed, what.constData());
                QVERIFY2(body.handed < body.size, what.constData());
                QVERIFY2(!body.stoppedAtStart, what.constData());
            }
            QCOMPARE(cut, onTheWire);
        }
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("endMultipartUpload")), 0);
        QVERIFY(counts.completions.isEmpty());
        QVERIFY2(!objectExists(kind, key), qPrintable(key));

        const QJsonObject record = recordOf(file);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        if (!multipart) {
            QVERIFY(!record.contains(EventRecord::UploadInfo));
            return;
        }
        QVERIFY(!record.value(EventRecord::UploadInfo).toString().isEmpty());

        // Its resume data continues it, as the queue's continue does after a restart.
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QCOMPARE(offered.size(), 1);
        CountingConnection::reset();
        EventManager::instance().restoreInterruptedUploads();
        QueueOperationManager::instance()->continueInterrupted(QUuid(record.value(EventRecord::Id).toString()));
        QVERIFY(waitForRecords(2));
        const QJsonObject continued = EventManager::instance().load().last().toObject();
        QCOMPARE(continued.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(objectDigest(kind, key), sha256(content));
        // The parts stored before the cancel are not sent again; every later one is.
        QList<quint64> sent = CountingConnection::snapshot().partsSent;
        std::sort(sent.begin(), sent.end());
        sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
        QList<quint64> expected;
        for (quint64 part = quint64(qMax(1, firstHeld)); part <= quint64((size + Chunk - 1) / Chunk); ++part)
            expected.append(part);
        QCOMPARE(sent, expected);
    }

    void completionBeforeTheCancelIsASuccess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        for (const char* kind : {"swift", "folder"}) {
            QTest::addRow("%s: completion answered", kind) << QString::fromLatin1(kind) << qint64(2 * Chunk + Chunk / 2);
            QTest::addRow("%s: single request answered", kind) << QString::fromLatin1(kind) << qint64(Chunk / 2);
        }
    }

    void completionBeforeTheCancelIsASuccess()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        const QString file = m_source + QStringLiteral("/done.bin");
        const QByteArray content = randomBytes(size);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/done.bin").arg(m_case);
        {
            HeldWhileInScope held(HeldBodyConnection::Mode::HoldAnswers);
            const QList<QUuid> rows = submit(0, m_source, targetOf(kind), {file}, m_accounts.value(kind));
            // The provider has stored the object; its answer is on the way back.
            QTRY_COMPARE_WITH_TIMEOUT(HeldBodyConnection::held(), 1, 120000);
            QueueOperationManager::instance()->onRemoveItem(rows.first());
            QVERIFY(cancelSeen());
            HeldBodyConnection::release();
            QVERIFY(waitForRecords(1));
        }
        const QJsonObject record = recordOf(file);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QVERIFY(!record.contains(EventRecord::UploadInfo));
        QCOMPARE(objectDigest(kind, key), sha256(content));
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
    }

private:
    QString targetOf(const QString& kind) const
    {
        const QString container = kind == QLatin1String("folder") ? QStringLiteral("box") : m_bucket;
        return container + QStringLiteral("/case%1/").arg(m_case);
    }

    bool objectExists(const QString& kind, const QString& key) const
    {
        if (kind == QLatin1String("folder"))
            return QFileInfo::exists(m_store + QLatin1Char('/') + key);
        const QJsonObject answer = m_reader.ask("sha256", key);
        return answer.isEmpty() || !answer.contains("missing");
    }

    QString objectDigest(const QString& kind, const QString& key) const
    {
        if (kind == QLatin1String("folder"))
            return sha256(fileBytes(m_store + QLatin1Char('/') + key));
        return m_reader.ask("sha256", key).value("sha256").toString();
    }

    QTemporaryDir m_root;
    QString m_store;
    QString m_bucket;
    QString m_source;
    int m_case = 0;
    QMap<QString, QVariantMap> m_accounts;
    S3Reader m_reader;
};

SKOVEL_TEST_MAIN(CancelledUploadTest)
#include "tst_cancelledupload.moc"
