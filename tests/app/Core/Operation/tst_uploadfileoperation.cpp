// test-peers: swift
// test-labels: slow
//
// Uploads as the user starts them (the operation manager, the real queue and engine) to
// Swift's s3api through a fault relay of the test's own: a connection dropped in the
// middle of a request is repeated by the engine and the object is stored byte for byte,
// its bytes counted once in the progress table (none of a failed upload); a server gone
// for good ends in "Error" with the engine's code, and a move keeps its source; an upload
// whose part stalls at every attempt is in the history as failed (and counted) while its
// abort still waits for the storage, which then adds what became of the upload to that
// record. Every object is read back past the relay (boto3).

#include "Config/globalconfig.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include "faultrelay.h"
#include "operationscope.h"
#include "requestrelay.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

class UploadFileOperationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_peer = peer;
        const QString python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!python.isEmpty(), "no Python 3 with boto3 for the independent client");
        m_reader = S3Reader(peer, python, NrqTestPeers::uniqueName(QStringLiteral("nrq-faults")));
        QVERIFY(makeBucket(s3Account(peer, m_reader.bucket(), QUuid::createUuid().toString())));
        QVERIFY(useChunks());
        // Short pauses between the engine's attempts; their number stays the configured one.
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(50);
    }

    void init()
    {
        QVERIFY(EventManager::instance().clearHistory());
        QVERIFY(m_root.isValid());
        m_source = m_root.path() + QStringLiteral("/case%1").arg(++m_case);
        QVERIFY(QDir().mkpath(m_source));
        QVERIFY(m_relay.start(m_peer.port));
    }

    void cleanup() { m_relay.stop(); }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void droppedConnectionIsRepeated_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<bool>("move");
        QTest::newRow("one request, copied") << qint64(1024 * 1024) << qint64(256 * 1024) << false;
        QTest::newRow("multipart, moved") << qint64(2 * Chunk + 1) << qint64(3 * 1024 * 1024) << true;
    }

    void droppedConnectionIsRepeated()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, cutAfter);
        QFETCH(bool, move);
        const QByteArray content = randomBytes(size);
        const QString path = m_source + QStringLiteral("/cut.bin");
        QVERIFY(writeFile(path, content));
        const QString key = QStringLiteral("case%1/cut.bin").arg(m_case);

        m_relay.cutOnceAfter(cutAfter, NrqTest::FaultRelay::ToServer);
        submit(move ? 1 : 0, m_source, m_reader.bucket() + QStringLiteral("/case%1/").arg(m_case), {path},
               relayedAccount());
        QVERIFY(waitForRecords(1));

        QCOMPARE(m_relay.cuts(), 1);
        QVERIFY(m_relay.connections() >= 2);
        const QJsonObject record = recordOf(path);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        QCOMPARE(record.value(EventRecord::Type).toString(),
                 move ? QString(EventRecord::TypeMove) : QString(EventRecord::TypeCopy));
        const QJsonObject stored = m_reader.ask(QStringLiteral("sha256"), key);
        QCOMPARE(stored.value(QStringLiteral("size")).toInt(), int(size));
        QCOMPARE(stored.value(QStringLiteral("sha256")).toString(), sha256(content));
        QCOMPARE(QFileInfo::exists(path), !move);
    }

    // The progress table counts each byte stored once, however often its request went out:
    // what a cut attempt sent is taken back before it goes again, and a failed upload keeps none.
    void progressCountsOnlyWhatWasStored_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<uint>("attempts");
        QTest::addColumn<bool>("stored");
        QTest::newRow("one request, repeated") << qint64(1024 * 1024) << qint64(256 * 1024) << 5u << true;
        QTest::newRow("multipart, a part repeated") << qint64(2 * Chunk + 1) << qint64(3 * 1024 * 1024) << 5u << true;
        QTest::newRow("one request, failed") << qint64(1024 * 1024) << qint64(256 * 1024) << 1u << false;
    }

    void progressCountsOnlyWhatWasStored()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, cutAfter);
        QFETCH(uint, attempts);
        QFETCH(bool, stored);
        const QString path = m_source + QStringLiteral("/counted.bin");
        QVERIFY(writeFile(path, randomBytes(size)));
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(progress);
        NrqTest::ProgressRecorder recorder(*progress, QStringLiteral(" | ") + path);

        NRQ::Core::GlobalConfig::instance().setRetryCount(attempts);
        const auto restore = qScopeGuard([] { NRQ::Core::GlobalConfig::instance().setRetryCount(5); });
        m_relay.cutOnceAfter(cutAfter, NrqTest::FaultRelay::ToServer);
        submit(0, m_source, m_reader.bucket() + QStringLiteral("/case%1/").arg(m_case), {path}, relayedAccount());
        QVERIFY(waitForRecords(1));
        QCOMPARE(m_relay.cuts(), 1);
        const QJsonObject record = recordOf(path);
        QVERIFY2(record.value(EventRecord::Status).toString()
                     == (stored ? EventRecord::StatusSuccess : EventRecord::StatusError),
                 QJsonDocument(record).toJson().constData());

        QVERIFY(recorder.catchUp());
        QVERIFY2(recorder.highest() <= quint64(size), qPrintable(recorder.describe()));
        QVERIFY2(recorder.total() == (stored ? quint64(size) : 0), qPrintable(recorder.describe()));
    }

    void serverGoneForGood_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("every connection closed at once") << false;
        QTest::newRow("connections refused") << true;
    }

    void serverGoneForGood()
    {
        QFETCH(bool, refused);
        const QByteArray content = randomBytes(64 * 1024);
        const QString path = m_source + QStringLiteral("/kept.bin");
        QVERIFY(writeFile(path, content));
        const QString key = QStringLiteral("case%1/kept.bin").arg(m_case);
        const QVariantMap account = relayedAccount();
        if (refused)
            m_relay.stop();
        else
            m_relay.closeEveryConnection();

        // The existence check fails as well: the user is asked and answers Replace.
        Answerer answerer({QMessageBox::Yes});
        submit(1, m_source, m_reader.bucket() + QStringLiteral("/case%1/").arg(m_case), {path}, account);
        QVERIFY(waitForRecords(1));

        const QJsonObject record = recordOf(path);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeMove));
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
        QVERIFY(!record.contains(EventRecord::UploadInfo));
        const int code = record.value(EventRecord::Code).toInt();
        QVERIFY(code != 0);
        QCOMPARE(code, engineCode(account, QLatin1Char('/') + key, content));
        if (!refused)
            QVERIFY(m_relay.connections() > 1);
        QCOMPARE(fileBytes(path), content);
        QVERIFY(m_reader.ask(QStringLiteral("sha256"), key).contains(QStringLiteral("missing")));
    }

    void stalledUploadIsToldAtOnce()
    {
        const QString path = m_source + QStringLiteral("/stalled.bin");
        QVERIFY(writeFile(path, randomBytes(2 * Chunk + 1)));
        const QString key = QStringLiteral("case%1/stalled.bin").arg(m_case);
        NrqTest::RequestRelay relay;
        QVERIFY(relay.start(m_peer.port));
        // Every attempt at the second part stalls, and the abort waits for the test.
        relay.hold(QStringLiteral("part"), QRegularExpression(QStringLiteral("^PUT \\S*[?&]partNumber=2[& ]")));
        relay.hold(QStringLiteral("abort"), QRegularExpression(QStringLiteral("^DELETE \\S*[?&]uploadId=")));
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        config.setRetryCount(3);
        config.setTimeout(2);
        const auto restore = qScopeGuard([&] {
            config.setRetryCount(5);
            config.setTimeout(60);
            relay.release(QStringLiteral("part"));
            relay.release(QStringLiteral("abort"));
            AbandonedUploads::waitForAborts();
        });
        OperationManager* manager = OperationManager::instance();
        manager->clearErrors();
        NrqTestPeers::S3Peer relayed = m_peer;
        relayed.endpoint = relay.endpoint();
        // In the account store, as a window holds its accounts: the abort reaches it there.
        const QVariantMap account = s3Account(relayed, m_reader.bucket(), QUuid::createUuid().toString());
        QVERIFY(addAccounts({account}));
        submit(0, m_source, m_reader.bucket() + QStringLiteral("/case%1/").arg(m_case), {path}, account);

        QTRY_VERIFY_WITH_TIMEOUT(relay.held(QStringLiteral("abort")) >= 1, 120000);
        // The abort waits for the relay from now on, not for the stall limit.
        config.setTimeout(600);
        const auto journalText = [] {
            return QString::fromUtf8(QJsonDocument(EventManager::instance().load()).toJson());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(recordOf(path).value(EventRecord::Status).toString() == EventRecord::StatusError,
                                  qPrintable(journalText()), 60000);
        const QString failure = recordOf(path).value(EventRecord::Message).toString();
        QVERIFY2(failure.contains(path) && !failure.contains(QStringLiteral("Its unfinished upload")),
                 qPrintable(failure));
        QCOMPARE(relay.held(QStringLiteral("abort")), 1);
        const auto failuresOf = [&] {
            int count = 0;
            for (const QJsonObject& record : manager->errors())
                count += record.value(EventRecord::Path).toString() == path ? 1 : 0;
            return count;
        };
        QCOMPARE(failuresOf(), 1);

        // The storage answers the abort: what became of the upload completes the same record.
        relay.release(QStringLiteral("abort"));
        QTRY_VERIFY2_WITH_TIMEOUT(recordOf(path).value(EventRecord::Message).toString().contains(
                                      QStringLiteral("was removed from the storage")),
                                  qPrintable(journalText()), 60000);
        QVERIFY2(recordOf(path).value(EventRecord::Message).toString().startsWith(failure), qPrintable(journalText()));
        int records = 0;
        for (const QJsonValue& value : EventManager::instance().load())
            records += value.toObject().value(EventRecord::Path).toString() == path ? 1 : 0;
        QCOMPARE(records, 1);
        QCOMPARE(failuresOf(), 1);
        QCOMPARE(settledListing([&] { return m_reader.unfinishedUploads(key); }, {}), QStringList());
    }

private:
    QVariantMap relayedAccount() const
    {
        NrqTestPeers::S3Peer relayed = m_peer;
        relayed.endpoint = m_relay.endpoint();
        QVariantMap account = s3Account(relayed, m_reader.bucket(), QUuid::createUuid().toString());
        return account;
    }

    // The code the engine itself answers for the same upload to the same endpoint.
    static int engineCode(const QVariantMap& account, const QString& key, const QByteArray& content)
    {
        NrqTest::OperationScope scope;
        QBuffer& buffer = scope.make<QBuffer>();
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(NRQ::Cloud::OperationManager::instance().uploadAuto(account, key, {}, &buffer));
        if (!upload)
            return -1;
        QSignalSpy finished(upload.data(), &NRQ::Cloud::IOperation::finished);
        upload->exec();
        const int code = finished.wait(120000) && upload->isError() ? upload->errorCode() : -1;
        upload->remove();
        return code;
    }

    NrqTestPeers::S3Peer m_peer;
    NrqTest::FaultRelay m_relay;
    QTemporaryDir m_root;
    S3Reader m_reader;
    QString m_source;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(UploadFileOperationTest)
#include "tst_uploadfileoperation.moc"
