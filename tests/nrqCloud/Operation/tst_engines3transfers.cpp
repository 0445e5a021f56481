// test-peers: swift
//
// The large transfers through the engine to the S3 connection on Swift's s3api: parts
// sent in parallel and completed in order, an upload killed part-way in a child
// process and resumed from its id in this one without a part sent twice, a failed
// upload left resumable, the automatic upload of a one-way source, and ranged
// downloads side by side. An independent S3 client (boto3) reads every result back.

#include "countingconnection.h"
#include "dyingpartconnection.h"
#include "operationrun.h"
#include "operationscope.h"
#include "peers.h"
#include "s3readback.h"

#include "Config/globalconfig.h"
#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"
#include "S3/cloudamazons3like.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace NRQ::Cloud;
using NrqTest::CountingConnection;
using NrqTest::DyingPartConnection;
using NrqTest::failureOf;
using NrqTest::randomBytes;
using NrqTest::sha256;

namespace {

// Used by the child as well as by this process. PartMeeting(2) needs at least two engine threads:
// with one, no second part could come while the first waits.
constexpr int EngineThreads = 4;
// The smallest part S3 takes before the last one.
constexpr int Chunk = 5 * 1024 * 1024;
// Two minutes, twice what PartMeeting may hold a part, so parts that do not overlap fail on
// mostPartsRunning and not on this limit. It also bounds the wait for the child and for each
// ranged download.
constexpr int FinishTimeoutMs = 120000;

// True means that the operation ended, not that it succeeded: the failing cases also expect true
// here and then check state() and errorCode().
bool run(const QSharedPointer<IOperation>& operation, int timeoutMs = FinishTimeoutMs)
{
    return NrqTest::runToEnd(operation, timeoutMs);
}

QString listed(const QList<int>& numbers)
{
    QStringList words;
    for (int number : numbers)
        words << QString::number(number);
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(' '));
}

// Both processes build the account here, so the child's upload and its resume use the same
// endpoint, bucket, CloudId and part size. The part counts in the tests follow from ChunkSize: 3 *
// Chunk + 1 bytes make four parts, the last of one byte.
QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& bucket)
{
    return {{Config::CloudType, TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{2b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
            {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {Config::ContainerName, bucket},
            {Config::ChunkSize, Chunk}};
}

// A file source that fails after a number of bytes, as a disk that goes away would.
class FailingFile : public QFile
{
public:
    // failAt is an offset from the start of the file: the bytes before it can be read, the byte at
    // it cannot.
    FailingFile(const QString& path, qint64 failAt)
        : QFile(path)
        , m_failAt(failAt)
    {
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // An error has to be -1 with a text. A return of 0 would look like the end of the file,
        // and the upload could complete a shortened object.
        if (pos() >= m_failAt) {
            setErrorString(QStringLiteral("input/output error"));
            return -1;
        }
        // A read that crosses m_failAt is cut short there, and the next one fails. With m_failAt
        // at 2 * Chunk + 5, two parts are read whole and the third gets five bytes before the
        // error.
        return QFile::readData(data, std::min(max, m_failAt - pos()));
    }

private:
    qint64 m_failAt;
};

// A one-way source: no size, its end known only when it gives nothing more.
class OneWay : public QIODevice
{
public:
    explicit OneWay(QByteArray data)
        : m_data(std::move(data))
    {
        // Unbuffered, so that m_at is what the reader has really taken. With a read-ahead buffer,
        // atEnd() could be true while bytes still waited in the buffer.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device cannot seek and has no total size to report, so the upload can neither
    // learn the length beforehand nor go back to read a part again.
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // One call gives at most 64 KiB, so a part of 5 MiB takes at least 80 calls, and a short
        // read is no sign of the end. At the end n is 0, not -1, and atEnd() turns true.
        const qint64 n = std::min<qint64>({max, 65536, m_data.size() - m_at});
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // QIODevice requires this method; -1 refuses the write.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// The child: uploads the file, tells its upload id, and dies in the middle of the third
// part, the two before it stored and the later ones held before their requests.
int uploadAndDie(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    NrqTestPeers::S3Peer peer;
    QString error;
    // The return codes 2, 3 and 4 are normal exits. The parent expects a crash, so a child that
    // could not start its upload, or outlived it, fails the test.
    if (!NrqTestPeers::s3(&peer, &error) || argc < 5)
        return 2;
    OperationManager::setThreadCount(EngineThreads);
    // Has to be set before the upload is made, or the upload would not go through the connection
    // that kills the process.
    OperationManager::setConnectionFactory(&DyingPartConnection::factory);
    QFile source(QString::fromLocal8Bit(argv[4]));
    if (!source.open(QIODevice::ReadOnly))
        return 3;
    // argv[2] is the bucket, argv[3] the key and argv[4] the source file; argv[1] is the flag
    // main() looks at. The empty id at the end asks for a new upload and not for a resume.
    const auto upload = OperationManager::instance().uploadMultipart(
        s3Account(peer, QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]),
        {{QStringLiteral("Kept"), QStringLiteral("yes")}}, &source, QByteArray());
    const auto multipart = qSharedPointerCast<Operation::UploadMultipart>(upload);
    // Connected before exec(), so the id cannot be announced unheard. The flush is needed because
    // stdout is a pipe here and so fully buffered: a killed process would take the line with it,
    // and the parent would have no id to resume from.
    QObject::connect(multipart.data(), &Operation::UploadMultipart::updateUploadInfo, [](const QByteArray& id) {
        printf("UPLOAD %s\n", id.constData());
        fflush(stdout);
    });
    // Still alive at the end: the part did not kill it.
    QObject::connect(upload.data(), &IOperation::finished, [] { QCoreApplication::exit(4); });
    upload->exec();
    return application.exec();
}

// Parts arrive and wait until count of them have (or a minute has passed): the engine's
// parallel parts are then seen running at once, however the machine schedules them.
class PartMeeting
{
public:
    explicit PartMeeting(int count)
        : m_count(count)
    {
    }

    // The count is not set back, so once enough parts have met, the later ones pass without
    // waiting.
    void arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        // Wakes the parts already waiting, as this arrival may be the one they wait for.
        m_changed.notify_all();
        // The wait gives up the mutex, so others can arrive meanwhile. If the parts came one after
        // another, the first would wait the whole minute alone, the second would make the count 2
        // and pass, and no two would have been seen running together.
        m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_arrived >= m_count; });
    }

private:
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
};

} // namespace

class TestEngineS3Transfers : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;
    QString m_python;
    QTemporaryDir m_files;
    // Set in initTestCase() after m_bucket with no check between the two, so cleanupTestCase() can
    // take a filled m_bucket as a sign that the engine is there too.
    OperationManager* m_engine = nullptr;

    // Meaningful once initTestCase() has filled m_s3 and m_bucket.
    QVariantMap account() const { return s3Account(m_s3, m_bucket); }

    NrqTest::S3ReadBack readBack() const { return {m_s3, m_bucket, m_python}; }

    // Gives an empty path when the file cannot be written whole. The callers do not check it:
    // opening a QFile without a name fails, and their check on open() stops the test. The file is
    // closed on return, so its bytes can be read through another handle.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // Lists the parts of an upload that is not completed, through the independent client, so the
    // engine's own view of what is stored is not what the tests compare with.
    QList<int> storedParts(const QString& key, const QByteArray& uploadId) const
    {
        return readBack().parts(key, uploadId);
    }

private slots:
    void initTestCase()
    {
        // The macro also declares peer, used on the next line.
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!m_python.isEmpty(), "no Python 3 with boto3 for the independent client");
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-transfers"));
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setConnectionFactory(&CountingConnection::factory);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(50);
        m_engine = &OperationManager::instance();
        // The bucket is made on a connection of its own, outside the engine, so these calls do not
        // go through the counting connection.
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(account()));
        QVERIFY(connection);
        // A cast to a reference throws if the factory gave another kind of connection, so a wrong
        // type cannot pass unnoticed.
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    // The counters are static and shared by all the connections, so without this a test would also
    // see the calls of the one before it.
    void init() { CountingConnection::reset(); }

    void cleanup() { Utility::Bandwidth::instance()->setNetworkMaxSpeed(0); }

    void partsGoInParallelAndCompleteInOrder()
    {
        // Four parts: three full ones and a last one of a single byte.
        const QByteArray content = randomBytes(3 * qint64(Chunk) + 1);
        NrqTest::OperationScope scope;
        QFile& source = scope.make<QFile>(writeFile(QStringLiteral("parallel.bin"), content));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Each part, counted as running, waits until a second one runs beside it.
        PartMeeting& meeting = scope.make<PartMeeting>(2);
        // The hook is static and refers to meeting, a local object of this test.
        CountingConnection::partHold() = [&meeting](quint64) { meeting.arrive(); };
        // Declared after scope and so destroyed before it: the hook is gone before the meeting it
        // refers to.
        const auto unhold = qScopeGuard([] { CountingConnection::partHold() = nullptr; });
        const auto upload =
            scope.watch(m_engine->uploadMultipart(account(), QStringLiteral("/parallel.bin"), {}, &source, QByteArray()));
        QVERIFY(run(upload));
        // State 3 is the successful end; the cases that expect a failure look for 4.
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(upload)->size(), qint64(content.size()));

        const CountingConnection::Counts counts = CountingConnection::snapshot();
        // Parallel parts may go out in any order, so the numbers are sorted first. A part sent
        // twice would still show, as an extra entry.
        QList<quint64> sent = counts.partsSent;
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent, (QList<quint64>{1, 2, 3, 4}));
        QVERIFY2(counts.mostPartsRunning > 1, qPrintable(QString::number(counts.mostPartsRunning)));
        QCOMPARE(counts.completions.size(), 1);
        // The completion is compared unsorted: S3 wants its part list in ascending order, whatever
        // order the answers came back in.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(counts.completions.first().at(i).first, quint64(i + 1));

        const QJsonObject read = readBack().object(QStringLiteral("parallel.bin"));
        QCOMPARE(read.value(QStringLiteral("sha256")).toString(), sha256(content));
        upload->remove();
    }

    void killedUploadResumesWithoutSendingAPartTwice()
    {
        constexpr int Parts = 6;
        // Six parts, the last one 1000 bytes short of full, so the resume also has to get the size
        // of a short last part right.
        const QByteArray content = randomBytes(qint64(Parts) * Chunk - 1000);
        const QString path = writeFile(QStringLiteral("killed.bin"), content);
        QProcess child;
        // The child's messages go to this process's error output, while its standard output is
        // kept for the lines read below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upload-and-die"), m_bucket, QStringLiteral("/killed.bin"), path});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(FinishTimeoutMs), "the child did not end");
        const QString said = QString::fromLatin1(child.readAllStandardOutput());
        // Rules out the child's own exits with 2, 3 or 4.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(said.contains(QStringLiteral("STORED %1").arg(DyingPartConnection::DyingPart - 1)), qPrintable(said));
        // Takes what stands between "UPLOAD " and the end of that line: "UPLOAD abc\nSTORED 1"
        // gives "abc". Without such a line the result is empty, and the next check fails.
        const QByteArray uploadId =
            said.section(QStringLiteral("UPLOAD "), 1).section(QLatin1Char('\n'), 0, 0).trimmed().toUtf8();
        QVERIFY(!uploadId.isEmpty());
        QVERIFY2(!readBack().exists(QStringLiteral("killed.bin")),
                 "a killed upload must not look complete");

        // The parts before the one the child died in, no more: the later ones never left it.
        const QList<int> stored = storedParts(QStringLiteral("killed.bin"), uploadId);
        QCOMPARE(stored, (QList<int>{1, 2}));

        NrqTest::OperationScope scope;
        QFile& source = scope.make<QFile>(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The source starts again at its first byte and the key is the same; the upload id is what
        // makes this a resume.
        const auto resumed =
            scope.watch(m_engine->uploadMultipart(account(), QStringLiteral("/killed.bin"),
                                                  {{QStringLiteral("Kept"), QStringLiteral("yes")}}, &source, uploadId));
        QVERIFY(run(resumed));
        QVERIFY2(resumed->state() == 3, qPrintable(failureOf(resumed)));
        // Ended: nothing in its configuration asks for a resume any more.
        QVERIFY(!resumed->cloudConfig().contains(Config::UploadInfo));
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        // One listing tells what is stored, no new upload is begun, and each stored part is
        // checked once: two checks here, which leaves four of the six parts to send.
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 0);
        QCOMPARE(counts.calls.value(QStringLiteral("checkUploadPart")), stored.size());
        // Only the parts the provider did not hold went over the wire, each once.
        QCOMPARE(counts.partsSent.size(), Parts - stored.size());
        for (quint64 part : counts.partsSent)
            QVERIFY2(!stored.contains(int(part)), qPrintable(QString::number(part)));
        // The same id at the end shows that the child's upload was completed, and not a new one
        // beside it.
        QCOMPARE(qSharedPointerCast<Operation::UploadMultipart>(resumed)->multipartUploadInfo(), uploadId);
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(resumed)->size(), qint64(content.size()));

        const QJsonObject read = readBack().object(QStringLiteral("killed.bin"));
        QCOMPARE(read.value(QStringLiteral("sha256")).toString(), sha256(content));
        resumed->remove();
    }

    void failedUploadIsNeitherCompletedNorLost()
    {
        const QByteArray content = randomBytes(3 * qint64(Chunk) + 10);
        const QString path = writeFile(QStringLiteral("fails.bin"), content);
        NrqTest::OperationScope scope;
        // The error comes five bytes into the third of four parts, so two parts are good and the
        // upload cannot be whole.
        FailingFile& failing = scope.make<FailingFile>(path, 2 * qint64(Chunk) + 5);
        // Unbuffered, so reads go to readData() with pos() at the place being read.
        QVERIFY(failing.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        const auto upload =
            scope.watch(m_engine->uploadMultipart(account(), QStringLiteral("/fails.bin"), {}, &failing, QByteArray()));
        QVERIFY(run(upload));
        QCOMPARE(upload->state(), 4);
        QCOMPARE(upload->errorCode(), 15);
        QVERIFY2(upload->errorMessage().contains(QStringLiteral("input/output error")), qPrintable(upload->errorMessage()));
        // The id outlives the failure; with it the second upload below can go on.
        const QByteArray uploadId = qSharedPointerCast<Operation::UploadMultipart>(upload)->multipartUploadInfo();
        QVERIFY(!uploadId.isEmpty());
        // Completing now would publish an object made of the first parts alone.
        QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("endMultipartUpload")), 0);
        QVERIFY(!readBack().exists(QStringLiteral("fails.bin")));
        // Parts already on their way when the read failed still arrive; none is lost.
        QList<int> arrived;
        // The operation can end before its parts in flight do, so the list is fetched anew at each
        // try. Starting the resume sooner could find part 1 or 2 missing and send it again, and
        // the comparison with 3 and 4 would fail.
        QTRY_VERIFY2_WITH_TIMEOUT((arrived = storedParts(QStringLiteral("fails.bin"), uploadId)).size() >= 2,
                                  qPrintable(QStringLiteral("parts stored: %1").arg(listed(arrived))), 60000);

        // From here the counters belong to the resume alone.
        CountingConnection::reset();
        QFile& source = scope.make<QFile>(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const auto resumed =
            scope.watch(m_engine->uploadMultipart(account(), QStringLiteral("/fails.bin"), {}, &source, uploadId));
        QVERIFY(run(resumed));
        QVERIFY2(resumed->state() == 3, qPrintable(failureOf(resumed)));
        QList<quint64> sent = CountingConnection::snapshot().partsSent;
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent, (QList<quint64>{3, 4}));
        QCOMPARE(readBack().object(QStringLiteral("fails.bin")).value(QStringLiteral("sha256")).toString(),
                 sha256(content));
        upload->remove();
        resumed->remove();
    }

    void automaticUploadOfAOneWaySource()
    {
        // Two full parts and one of ten bytes, which gives the three parts expected below.
        const QByteArray content = randomBytes(2 * qint64(Chunk) + 10);
        NrqTest::OperationScope scope;
        OneWay& source = scope.make<OneWay>(content);
        const auto upload = scope.watch(m_engine->uploadAuto(account(), QStringLiteral("/oneway.bin"), {}, &source));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        const auto automatic = qSharedPointerCast<Operation::UploadAuto>(upload);
        // Type 2 is the multipart way. The source has no size to choose by, so the choice has to
        // come from what was read.
        QCOMPARE(automatic->uploadType(), 2);
        QCOMPARE(automatic->size(), qint64(content.size()));
        QCOMPARE(CountingConnection::snapshot().partsSent.size(), 3);
        QCOMPARE(readBack().object(QStringLiteral("oneway.bin")).value(QStringLiteral("sha256")).toString(),
                 sha256(content));
        upload->remove();
    }

    void rangesSideBySideMakeTheObject()
    {
        const QByteArray content = randomBytes(3 * qint64(Chunk) + 17);
        NrqTest::OperationScope scope;
        QBuffer& whole = scope.make<QBuffer>();
        whole.setData(content);
        whole.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(m_engine->uploadAuto(account(), QStringLiteral("/ranges.bin"), {}, &whole));
        QVERIFY(run(upload));
        upload->remove();

        // As the application fetches an object: ranges into one file, each through its own handle.
        const QString target = m_files.filePath(QStringLiteral("ranges.out"));
        constexpr int Ranges = 4;
        // Rounded up, so that four steps cover the object. Its 15728657 bytes give a step of
        // 3932165; the fourth range starts at 11796495 and is cut to the remaining 3932162 bytes.
        // Rounded down, the last byte would be in no range.
        const qint64 step = (content.size() + Ranges - 1) / Ranges;
        QList<std::shared_ptr<QFile>> outputs;
        QList<QSharedPointer<IOperation>> downloads;
        QList<std::shared_ptr<QSignalSpy>> ended;
        for (int i = 0; i < Ranges; ++i) {
            auto out = scope.keep(std::make_shared<QFile>(target));
            // ReadWrite, because WriteOnly alone would truncate the file and wipe what another
            // range had already written.
            QVERIFY(out->open(QIODevice::ReadWrite));
            // The position may lie past the present end of the file, which grows when the range is
            // written. Each handle has its own position, so the ranges do not disturb one another.
            QVERIFY(out->seek(i * step));
            outputs << out;
            const quint64 length = quint64(std::min<qint64>(step, content.size() - i * step));
            downloads << scope.watch(m_engine->DownloadAuto2Stream(account(), QStringLiteral("/ranges.bin"), out.get(),
                                                                   true, length, quint64(i * step)));
            // Watched before exec(), so that a quick end is not missed.
            ended << std::make_shared<QSignalSpy>(downloads.last().data(), &IOperation::finished);
            downloads.last()->exec();
        }
        for (int i = 0; i < Ranges; ++i) {
            // While one range is waited for, another may end. wait() takes notice of new signals
            // only, so the count is looked at first.
            QVERIFY(ended[i]->count() > 0 || ended[i]->wait(FinishTimeoutMs));
            QVERIFY2(downloads[i]->state() == 3, qPrintable(failureOf(downloads[i])));
            // Closing writes out what QFile still buffers, before the result is read through
            // another handle.
            outputs[i]->close();
            downloads[i]->remove();
        }
        QFile result(target);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QVERIFY(result.readAll() == content);

        // The edges: the first and the last byte, and past the end.
        for (const auto& edge : {qMakePair(quint64(0), quint64(1)), qMakePair(quint64(content.size() - 1), quint64(1))}) {
            QBuffer& out = scope.make<QBuffer>();
            out.open(QIODevice::WriteOnly);
            const auto one = scope.watch(m_engine->DownloadAuto2Stream(account(), QStringLiteral("/ranges.bin"), &out,
                                                                       true, edge.second, edge.first));
            QVERIFY(run(one));
            QVERIFY2(one->state() == 3, qPrintable(failureOf(one)));
            QCOMPARE(out.data(), content.mid(int(edge.first), 1));
            one->remove();
        }
        // The setting is global to the process; it goes back to 5 at the end of this test.
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        QBuffer& past = scope.make<QBuffer>();
        past.open(QIODevice::WriteOnly);
        // Starts at content.size(), one past the last valid offset, so there is not a single byte
        // to give.
        const auto beyond = scope.watch(m_engine->DownloadAuto2Stream(account(), QStringLiteral("/ranges.bin"), &past,
                                                                      true, 10, quint64(content.size())));
        QVERIFY(run(beyond));
        QCOMPARE(beyond->state(), 4);
        QVERIFY(beyond->errorCode() != 0);
        // The text of an error answer must not end up in the output as if it were the object's
        // data.
        QVERIFY(past.data().isEmpty());
        beyond->remove();
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An empty name means that initTestCase() stopped before it made a bucket or took the
        // engine.
        if (m_bucket.isEmpty())
            return;
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(account()));
        try {
            // listing() moves the marker on and leaves it empty after the last page, so the loop
            // has to run once before the test. S3 does not remove a bucket that still holds
            // objects, hence the objects first.
            QString marker;
            do {
                const QJsonArray page = connection->listing(m_bucket, QString(), marker, QString(), 1000).array();
                for (const QJsonValue& entry : page)
                    connection->delete_(m_bucket, entry.toObject());
            } while (!marker.isEmpty());
            dynamic_cast<Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            // A bucket left behind is a warning and no failure, and the engine is still stopped
            // afterwards.
            qWarning() << "bucket not removed:" << error.message();
        }
        m_engine->stop();
    }
};

int main(int argc, char** argv)
{
    // Decided before any application object exists, because uploadAndDie() makes its own and a
    // process may have only one. More than four arguments means that argv[4], the last one the
    // child reads, is there.
    if (argc > 4 && qstrcmp(argv[1], "--upload-and-die") == 0)
        return uploadAndDie(argc, argv);
    QCoreApplication application(argc, argv);
    TestEngineS3Transfers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engines3transfers.moc"
