// test-peers: swift
//
// The pass over the kept aborts that each start runs, against Swift's s3api. The history
// rows it writes name the upload's storage and destination as the upload's other rows do,
// also for a record an earlier version kept, which names only the account. And it attempts
// only what the kept file holds as it comes to each abort: a queue row removed, or a record
// the journal's limit drops, keeps its upload for the abort, and when the journal's write
// then fails that keep is given up; a pass that had read the file before (held in the abort
// ahead of it at a relay) leaves the upload alone, which the journal still offers.

#include "../uploadtestsupport.h"
#include "logcapture.h"
#include "requestrelay.h"
#include "skoveltest.h"

#include "Config/globalconfig.h"
#include "Core/Operation/Aborts/abortrecord.h"
#include "Foundation/Connection/iconnection.h"
#include "Models/reportmodel.h"

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <memory>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;
using NRQ::Skovel::Core::Operation::Aborts::AbortRecord;
using NRQ::Skovel::Models::ReportModel;

namespace {

const QString SwiftId = QStringLiteral("{8b2e4c61-0d3f-4a5b-9c7e-2f1a3b4c5d01}");
const QString RelayedId = QStringLiteral("{8b2e4c61-0d3f-4a5b-9c7e-2f1a3b4c5d02}");

// Holds the journal's write that follows a keep until the test lets it go, whatever way
// the case ends.
struct KeptAheadGate
{
    QSemaphore entered;
    QSemaphore go;
};

} // namespace

class KeptAbortPassTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-pass"));
        m_reader = S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        const QVariantMap account = s3Account(peer, m_bucket, SwiftId);
        m_connection.reset(NRQ::Cloud::Api::CloudFactory::create(account));
        QVERIFY(m_connection);
        QVERIFY(makeBucket(account));
        QVERIFY(m_relay.start(peer.port));
        NrqTestPeers::S3Peer relayed = peer;
        relayed.endpoint = m_relay.endpoint();
        QVERIFY(addAccounts({account, s3Account(relayed, m_bucket, RelayedId)}));
        QVERIFY(OperationManager::instance());
        NrqTest::LogCapture::install();
        // A request held at the relay waits for the test, not for the stall limit.
        NRQ::Core::GlobalConfig::instance().setTimeout(600);
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        QFile::remove(AbandonedUploads::filePath());
        ++m_case;
    }

    void cleanup()
    {
        EventManager::setKeptAheadHook({});
        m_relay.release(QStringLiteral("ahead"));
        AbandonedUploads::waitForAborts();
        QDir().rmdir(EventManager::filePath());
    }

    void cleanupTestCase()
    {
        NRQ::Core::GlobalConfig::instance().setTimeout(60);
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        // What the thread's last records set off ends before the process does.
        AbandonedUploads::waitForAborts();
    }

    void rowsNameStorageAndDestination_data()
    {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("kept by this version") << false;
        QTest::newRow("kept by an earlier version") << true;
    }

    void rowsNameStorageAndDestination()
    {
        QFETCH(bool, earlierVersion);
        const QJsonObject resume = cancelledUpload(QStringLiteral("columns.big"));
        QVERIFY(!resume.isEmpty());
        const QString uploadId = resume.value(EventRecord::UploadInfo).toString();
        QJsonObject kept = AbortRecord::stripped(resume);
        if (earlierVersion) {
            for (const QLatin1String& key :
                 {EventRecord::Source, EventRecord::StorageName, EventRecord::Target, EventRecord::TargetName})
                kept.remove(key);
        }
        QVERIFY(writeFile(AbandonedUploads::filePath(), QJsonDocument(QJsonArray{kept}).toJson()));

        // The next start's pass.
        AbandonedUploads::abortPending();
        QCOMPARE(settledListing([&] { return unfinished(resume); }, {}), QStringList());

        // The history window's rows, and the one that tells the abort.
        ReportModel history;
        const auto rowOfAbort = [&] {
            history.setEvents(EventManager::instance().history());
            for (int i = 0; i < history.rowCount(); ++i) {
                if (history.index(i, ReportModel::Description).data().toString().contains(uploadId))
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowOfAbort() >= 0, 60000);
        const int row = rowOfAbort();
        const QString description = history.index(row, ReportModel::Description).data().toString();
        QVERIFY2(description.contains(QStringLiteral("was removed from the storage")), qPrintable(description));
        // The account's name where the kept record does not carry it.
        QCOMPARE(history.index(row, ReportModel::Destination).data().toString(), QStringLiteral("Swift s3api"));
        QCOMPARE(history.index(row, ReportModel::Storage).data().toString(),
                 earlierVersion ? QString() : QStringLiteral("Work disk"));
    }

    void passAttemptsOnlyWhatTheFileHolds_data()
    {
        QTest::addColumn<bool>("trim");
        QTest::newRow("queue row removed") << false;
        QTest::newRow("dropped past the journal's limit") << true;
    }

    void passAttemptsOnlyWhatTheFileHolds()
    {
        QFETCH(bool, trim);
        const QJsonObject resume = cancelledUpload(QStringLiteral("offered.big"));
        QVERIFY(!resume.isEmpty());
        const QString uploadId = resume.value(EventRecord::UploadInfo).toString();
        QJsonArray journal{resume};
        if (trim) {
            for (int i = 1; i < EventManager::Limit; ++i)
                journal.append(copiedFileRecord(i));
        }
        QVERIFY(EventManager::instance().save(journal));
        // An abort a former run kept, which the pass comes to first.
        const QString aheadId = QStringLiteral("ahead-upload-%1").arg(m_case);
        const QJsonObject ahead{{EventRecord::Id, QUuid::createUuid().toString()},
                                {EventRecord::Path, QStringLiteral("/home/me/ahead.big")},
                                {EventRecord::Type, EventRecord::TypeCopy},
                                {EventRecord::CloudId, RelayedId},
                                {EventRecord::CloudPath, m_bucket + QStringLiteral("/ahead.big")},
                                {EventRecord::UploadInfo, aheadId}};
        QVERIFY(writeFile(AbandonedUploads::filePath(), QJsonDocument(QJsonArray{ahead}).toJson()));
        m_relay.hold(QStringLiteral("ahead"), QRegularExpression(QStringLiteral("^DELETE \\S*uploadId=") + aheadId));

        const auto gate = std::make_shared<KeptAheadGate>();
        EventManager::setKeptAheadHook([gate] {
            gate->entered.release();
            gate->go.tryAcquire(1, 60000);
        });
        const QUuid row(resume.value(EventRecord::Id).toString());
        std::unique_ptr<QThread> writer(QThread::create([trim, row] {
            if (trim)
                EventManager::instance().appendEvent(copiedFileRecord(EventManager::Limit));
            else
                EventManager::instance().abandonResumeData(row);
        }));
        writer->start();
        const auto letGo = qScopeGuard([&] {
            gate->go.release();
            writer->wait();
        });
        QVERIFY2(gate->entered.tryAcquire(1, 60000), "the journal's write was not reached");
        QCOMPARE(keptAborts().size(), 2);
        // The journal's write fails: a folder stands where the file was.
        QVERIFY(QFile::remove(EventManager::filePath()));
        QVERIFY(QDir().mkdir(EventManager::filePath()));

        // A pass reads the file now and is held in the abort ahead.
        AbandonedUploads::abortPendingLater();
        QTRY_COMPARE_WITH_TIMEOUT(m_relay.held(QStringLiteral("ahead")), 1, 60000);
        gate->go.release();
        QVERIFY(writer->wait(60000));
        // The file as the failed write left it, with room for the pass's own record.
        QVERIFY(QDir().rmdir(EventManager::filePath()));
        if (trim)
            journal.removeLast();
        QVERIFY(EventManager::instance().save(journal));
        QCOMPARE(keptAborts().size(), 1);
        m_relay.release(QStringLiteral("ahead"));
        AbandonedUploads::waitForAborts();

        // The pass came to the abort ahead, and left the offered upload alone.
        QVERIFY(m_relay.seen(QRegularExpression(QStringLiteral("^DELETE \\S*uploadId=") + aheadId)) >= 1);
        const QStringList logged = NrqTest::LogCapture::matching(uploadId);
        QVERIFY2(abortLines(logged, resume.value(EventRecord::CloudPath).toString(), uploadId, QStringLiteral("abort"))
                     .isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
        QCOMPARE(settledListing([&] { return unfinished(resume); }, {uploadId}), QStringList{uploadId});
        QCOMPARE(keptAborts(), QJsonArray());
        bool offered = false;
        for (const QJsonValue& value : EventManager::instance().load())
            offered = offered || value.toObject().value(EventRecord::UploadInfo).toString() == uploadId;
        QVERIFY(offered);
        try {
            m_connection->abortMultipartUpload(m_bucket, QLatin1Char('/') + key(resume), uploadId.toUtf8());
        } catch (const std::exception&) {
            // A failed tidy-up leaves the upload in the test's own bucket.
        }
    }

private:
    // A multipart upload begun at the bucket with its first part stored, and its resume
    // record as a cancel in a window leaves it; empty when it could not be made so.
    QJsonObject cancelledUpload(const QString& name)
    {
        const QString path = QStringLiteral("/case%1/").arg(m_case) + name;
        QByteArray uploadId;
        try {
            uploadId = m_connection->beginMultipartUpload(m_bucket, path, {});
            if (m_connection->uploadMultipart(m_bucket, path, uploadId, 1, randomBytes(Chunk), QUuid()).isEmpty())
                return {};
        } catch (const std::exception&) {
            return {};
        }
        return {{EventRecord::Id, QUuid::createUuid().toString()},
                {EventRecord::Path, QStringLiteral("/home/me") + path},
                {EventRecord::Type, EventRecord::TypeCopy},
                {EventRecord::IsFile, true},
                {EventRecord::Status, EventRecord::StatusCancel},
                {EventRecord::Message, QString()},
                {EventRecord::Source, EventRecord::VolumeLocal},
                {EventRecord::StorageName, QStringLiteral("Work disk")},
                {EventRecord::Target, QStringLiteral("S3Compatible")},
                {EventRecord::TargetName, QStringLiteral("Swift s3api")},
                {EventRecord::UploadInfo, QString::fromUtf8(uploadId)},
                {EventRecord::UploadSize, QString::number(Chunk)},
                {EventRecord::CloudId, SwiftId},
                {EventRecord::CloudPath, m_bucket + path}};
    }

    QString key(const QJsonObject& resume) const
    {
        return resume.value(EventRecord::CloudPath).toString().mid(m_bucket.size() + 1);
    }

    QStringList unfinished(const QJsonObject& resume) const { return m_reader.unfinishedUploads(key(resume)); }

    NrqTest::RequestRelay m_relay;
    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
    S3Reader m_reader;
    QString m_bucket;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(KeptAbortPassTest)
#include "tst_keptabortpass.moc"
