// test-peers: swift
//
// A cancelled multipart upload beside another one, through the engine's two workers to the
// S3 interface of the Swift peer. The other upload's parts wait before their first byte and
// so hold one worker or both, while a part of the cancelled one waits for a worker, sends its
// body, waits for its share of the speed limit, or sits out a retry pause. The cancel ends
// the upload before any part of the other one has ended; nothing of it is sent or stored
// after; the other completes; and the kept upload id continues it to the file's bytes
// without sending a stored part again. An independent S3 client (boto3) reads back.

#include "../countingconnection.h"

#include "fakeclock.h"
#include "faultrelay.h"
#include "logcapture.h"
#include "operationrun.h"
#include "operationscope.h"
#include "peers.h"
#include "../s3readback.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/transferstops.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"
#include "S3/cloudamazons3like.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::randomBytes;
using NrqTest::sha256;

namespace {

// Two task threads and two workers: two parts of the other upload take every worker.
constexpr int EngineThreads = 2;
// The smallest part S3 takes before the last one.
constexpr qint64 Chunk = 5 * 1024 * 1024;
constexpr qint64 CancelledSize = 12 * Chunk - 1000;
constexpr qint64 OtherSize = 3 * Chunk + 1000;
// Slow enough that the other upload takes its workers long before this one could end.
constexpr qint64 SharedLimit = 8 * 1024 * 1024;
constexpr int BoundMs = 120000;
// Longer than the bound: a pause sat out whole shows as a cancel that does not end.
constexpr uint LongPauseMs = 2 * BoundMs;

qint64 partSize(qint64 total, int part)
{
    return std::min(Chunk, total - (part - 1) * Chunk);
}

QString listed(const QList<int>& numbers)
{
    QStringList words;
    for (int number : numbers)
        words << QString::number(number);
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(' '));
}

// The connection of the engine's workers. It notes every part request (key, number, whether
// its transfer was already stopped as it began, how it ended), keeps the parts of one key at
// a gate before their first byte, so that they hold their workers, and holds the body of one
// part of another key on the wire after its first bytes.
class PinningConnection : public NrqTest::CountingConnection
{
public:
    static constexpr qint64 HeldAt = 256 * 1024;

    struct Request
    {
        QString key;
        int part = 0;
        bool stoppedAtStart = false;
        bool ended = false;
        bool stored = false;
    };

    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new PinningConnection(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    /// Forgets the requests noted so far; holds nothing.
    static void reset()
    {
        QMutexLocker locker(&state().mutex);
        state().requests.clear();
        state().gated.clear();
        state().heldKey.clear();
        state().bodyTaken = false;
        state().bodyHeld = false;
        state().open = true;
    }
    /// The parts of key wait before their first byte until open().
    static void gate(const QString& key)
    {
        QMutexLocker locker(&state().mutex);
        state().gated = key;
        state().open = false;
    }
    /// The first part of key numbered fromPart or later waits after its first HeldAt bytes
    /// until releaseBody() or open().
    static void holdOneBody(const QString& key, int fromPart)
    {
        QMutexLocker locker(&state().mutex);
        state().heldKey = key;
        state().heldFrom = fromPart;
        state().bodyTaken = false;
        state().open = false;
    }
    static void releaseBody()
    {
        QMutexLocker locker(&state().mutex);
        state().heldKey.clear();
        state().changed.wakeAll();
    }
    /// Lets everything held go on, and every later part through.
    static void open()
    {
        QMutexLocker locker(&state().mutex);
        state().gated.clear();
        state().heldKey.clear();
        state().open = true;
        state().changed.wakeAll();
    }
    static int atGate()
    {
        QMutexLocker locker(&state().mutex);
        return state().atGate;
    }
    static bool bodyHeld()
    {
        QMutexLocker locker(&state().mutex);
        return state().bodyHeld;
    }
    static QList<Request> requests(const QString& key)
    {
        QMutexLocker locker(&state().mutex);
        QList<Request> found;
        for (const Request& request : qAsConst(state().requests)) {
            if (request.key == key)
                found << request;
        }
        return found;
    }
    /// The parts of key the provider answered with an etag, in ascending order.
    static QList<int> stored(const QString& key)
    {
        QList<int> numbers;
        for (const Request& request : requests(key)) {
            if (request.stored)
                numbers << request.part;
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    static int ended(const QString& key)
    {
        int count = 0;
        for (const Request& request : requests(key))
            count += request.ended ? 1 : 0;
        return count;
    }

    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        const int index = begin(path, int(part), id);
        waitAtGate(path);
        const bool held = takesTheBodyHold(path, int(part));
        try {
            const QByteArray tag =
                held ? CountingConnection::uploadMultipart(c, path, uploadId, part,
                                                           QSharedPointer<QIODevice>(new HeldBody(data)), data.size(), id)
                     : CountingConnection::uploadMultipart(c, path, uploadId, part, data, id);
            end(index, !tag.isEmpty());
            return tag;
        } catch (...) {
            end(index, false);
            throw;
        }
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
            return QByteArray();
        return uploadMultipart(c, path, uploadId, part, device->read(size), id);
    }

private:
    struct State
    {
        QMutex mutex;
        QWaitCondition changed;
        QList<Request> requests;
        QString gated;
        int atGate = 0;
        QString heldKey;
        int heldFrom = 0;
        bool bodyTaken = false;
        bool bodyHeld = false;
        bool open = true;
    };
    static State& state()
    {
        static State value;
        return value;
    }

    // One-way and unbuffered: the provider reads it once, as it sends it.
    class HeldBody : public QIODevice
    {
    public:
        explicit HeldBody(QByteArray data)
            : m_data(std::move(data))
        {
            open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override { return qint64(m_data.size()) - m_at + QIODevice::bytesAvailable(); }

    protected:
        qint64 readData(char* out, qint64 max) override
        {
            if (m_at >= HeldAt)
                waitForRelease();
            qint64 n = std::min(max, qint64(m_data.size()) - m_at);
            if (m_at < HeldAt)
                n = std::min(n, HeldAt - m_at);
            if (n <= 0)
                return 0;
            std::memcpy(out, m_data.constData() + m_at, size_t(n));
            m_at += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        void waitForRelease()
        {
            QMutexLocker locker(&state().mutex);
            state().bodyHeld = true;
            while (!state().open && !state().heldKey.isEmpty())
                state().changed.wait(&state().mutex);
            state().bodyHeld = false;
        }

        QByteArray m_data;
        qint64 m_at = 0;
    };

    static int begin(const QString& key, int part, const QUuid& id)
    {
        QMutexLocker locker(&state().mutex);
        Request request;
        request.key = key;
        request.part = part;
        request.stoppedAtStart = NRQ::Cloud::Utility::TransferStops::isStopped(id);
        state().requests << request;
        return state().requests.size() - 1;
    }
    static void end(int index, bool stored)
    {
        QMutexLocker locker(&state().mutex);
        if (index >= state().requests.size())
            return;
        state().requests[index].ended = true;
        state().requests[index].stored = stored;
    }
    static void waitAtGate(const QString& key)
    {
        QMutexLocker locker(&state().mutex);
        if (state().open || state().gated != key)
            return;
        ++state().atGate;
        while (!state().open)
            state().changed.wait(&state().mutex);
        --state().atGate;
    }
    static bool takesTheBodyHold(const QString& key, int part)
    {
        QMutexLocker locker(&state().mutex);
        if (state().open || state().bodyTaken || state().heldKey != key || part < state().heldFrom)
            return false;
        state().bodyTaken = true;
        return true;
    }
};

// The speed limit both uploads share: paced on the steady clock, or held on a clock that
// stands still (the budget of one second, then every body waits for a second that does not
// come, asleep on the wall clock, noting that it waits).
struct SpeedLimit
{
    static std::atomic<int>& waits()
    {
        static std::atomic<int> count{0};
        return count;
    }
    static void pace(qint64 bytesPerSecond)
    {
        Utility::Bandwidth* limiter = Utility::Bandwidth::instance();
        limiter->setClock({}, {});
        limiter->setNetworkMaxSpeed(bytesPerSecond);
    }
    static void holdStill(qint64 bytes)
    {
        // Never destroyed: a body may still be in its sleep when the limit is lifted.
        static NrqTest::FakeClock still;
        still.onSleep = [](qint64 ms) {
            ++waits();
            QThread::msleep(static_cast<unsigned long>(ms));
            return false;
        };
        waits() = 0;
        Utility::Bandwidth* limiter = Utility::Bandwidth::instance();
        limiter->setNetworkMaxSpeed(bytes);
        limiter->setClock(still.now(), still.sleeper());
        limiter->refresh();
    }
    static void lift()
    {
        Utility::Bandwidth* limiter = Utility::Bandwidth::instance();
        limiter->setNetworkMaxSpeed(0);
        limiter->setClock({}, {});
    }
};

QSharedPointer<Operation::UploadMultipart> multipartOf(const QSharedPointer<IOperation>& upload)
{
    const auto automatic = qSharedPointerCast<Operation::UploadAuto>(upload);
    return automatic ? qSharedPointerCast<Operation::UploadMultipart>(automatic->uploadMultipartOperation())
                     : QSharedPointer<Operation::UploadMultipart>();
}

bool running(const QSharedPointer<IOperation>& upload)
{
    const int state = upload->requestedState();
    return state != IOperation::Done && state != IOperation::Failed;
}

} // namespace

class TestUploadMultipartCancel : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    NrqTest::FaultRelay m_relay;
    QString m_bucket;
    QString m_python;
    QTemporaryDir m_files;
    OperationManager* m_engine = nullptr;
    uint m_retryTimeout = 0;
    int m_case = 0;

    QVariantMap account(const QString& endpoint) const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{7c1d0e3a-5b2f-4a61-9d8e-3f4a5b6c7d01}")},
                {Config::Endpoint, QStringLiteral("http://") + endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, QStringLiteral("V4")},
                {Config::ContainerName, m_bucket},
                {Config::ChunkSize, Chunk}};
    }

    NrqTest::S3ReadBack readBack() const { return {m_s3, m_bucket, m_python}; }

    QList<int> peerParts(const QString& key, const QByteArray& uploadId) const
    {
        return readBack().parts(key.mid(1), uploadId);
    }

    // The peer's listing can lag behind a part it stored: listed again, bounded, until it is
    // the expected one; the last listing is the answer.
    QList<int> settledParts(const QString& key, const QByteArray& uploadId, const QList<int>& expected) const
    {
        QElapsedTimer waited;
        waited.start();
        QList<int> parts = peerParts(key, uploadId);
        while (parts != expected && waited.elapsed() < 30000)
            parts = peerParts(key, uploadId);
        return parts;
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!m_python.isEmpty(), "no Python 3 with boto3 for the independent client");
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-cancel-beside"));
        QVERIFY(m_relay.start(peer.port));
        NrqTest::LogCapture::install();
        m_retryTimeout = NRQ::Core::GlobalConfig::instance().retryTimeout();
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setConnectionFactory(&PinningConnection::factory);
        m_engine = &OperationManager::instance();
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(account(m_s3.endpoint)));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    void init()
    {
        PinningConnection::reset();
        NrqTest::LogCapture::clear();
        ++m_case;
    }

    void cleanup()
    {
        SpeedLimit::lift();
        PinningConnection::open();
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(m_retryTimeout);
    }

    void cancelEndsBeforeTheOtherUploadsNextPart_data()
    {
        QTest::addColumn<QString>("state");
        // Parts of the other upload at their gate: with two, no worker is free.
        QTest::addColumn<int>("otherAtGate");
        QTest::newRow("its parts wait for a worker behind the other's") << QStringLiteral("queued") << 2;
        QTest::newRow("a part sends its body") << QStringLiteral("sending") << 1;
        QTest::newRow("a part waits for its share of the limit") << QStringLiteral("throttled") << 1;
        QTest::newRow("a part sits out a retry pause") << QStringLiteral("pause") << 1;
    }

    void cancelEndsBeforeTheOtherUploadsNextPart()
    {
        QFETCH(QString, state);
        QFETCH(int, otherAtGate);
        const QString cancelledKey = QStringLiteral("/case%1-cancelled.bin").arg(m_case);
        const QString otherKey = QStringLiteral("/case%1-other.bin").arg(m_case);
        const QByteArray cancelledContent = randomBytes(CancelledSize);
        const QByteArray otherContent = randomBytes(OtherSize);
        const QString cancelledPath = writeFile(QStringLiteral("cancelled%1.bin").arg(m_case), cancelledContent);
        const QString otherPath = writeFile(QStringLiteral("other%1.bin").arg(m_case), otherContent);
        QVERIFY(!cancelledPath.isEmpty() && !otherPath.isEmpty());
        const auto letGo = qScopeGuard([] {
            SpeedLimit::lift();
            PinningConnection::open();
        });

        PinningConnection::gate(otherKey);
        const bool holdsABody = state == QLatin1String("sending") || state == QLatin1String("throttled");
        if (holdsABody)
            PinningConnection::holdOneBody(cancelledKey, 2);
        // Read as each request begins: the part cut off half-way pauses this long.
        if (state == QLatin1String("pause")) {
            NRQ::Core::GlobalConfig::instance().setRetryTimeout(LongPauseMs);
            m_relay.cutOnceAfter(Chunk / 2, NrqTest::FaultRelay::ToServer);
        }
        SpeedLimit::pace(SharedLimit);
        NrqTest::OperationScope scope;
        QFile& cancelledSource = scope.make<QFile>(cancelledPath);
        QVERIFY(cancelledSource.open(QIODevice::ReadOnly));
        // Through the relay, which can cut its connections; the other goes straight to the peer.
        const auto cancelled =
            scope.watch(m_engine->uploadAuto(account(m_relay.endpoint()), cancelledKey, {}, &cancelledSource));
        QVERIFY(cancelled);
        QSignalSpy cancelledEnd(cancelled.data(), &IOperation::finished);
        cancelled->exec();
        if (state == QLatin1String("pause")) {
            const QString pausing = QStringLiteral("request timeout: %1 msec").arg(LongPauseMs);
            QVERIFY2(QTest::qWaitFor([&] { return !NrqTest::LogCapture::matching(pausing).isEmpty(); }, BoundMs),
                     qPrintable(QStringLiteral("no part of the upload began its retry pause: %1")
                                    .arg(NrqTest::LogCapture::matching(QStringLiteral("timeout")).join(QLatin1Char('\n')))));
        }
        if (holdsABody)
            QVERIFY2(QTest::qWaitFor([] { return PinningConnection::bodyHeld(); }, BoundMs), "no body held");
        QVERIFY2(QTest::qWaitFor([&] { return !PinningConnection::stored(cancelledKey).isEmpty(); }, BoundMs),
                 qPrintable(NrqTest::failureOf(cancelled)));

        QFile& otherSource = scope.make<QFile>(otherPath);
        QVERIFY(otherSource.open(QIODevice::ReadOnly));
        const auto other = scope.watch(m_engine->uploadAuto(account(m_s3.endpoint), otherKey, {}, &otherSource));
        QVERIFY(other);
        QSignalSpy otherEnd(other.data(), &IOperation::finished);
        other->exec();
        QVERIFY2(QTest::qWaitFor([&] { return PinningConnection::atGate() == otherAtGate; }, BoundMs),
                 qPrintable(QStringLiteral("parts of the other upload at the gate: %1").arg(PinningConnection::atGate())));
        const QSharedPointer<Operation::UploadMultipart> multipart = multipartOf(cancelled);
        QVERIFY(multipart);
        if (state == QLatin1String("queued")) {
            // Every answer of its parts taken in, and two parts made: they wait for a worker.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             qint64 stored = 0;
                             for (int part : PinningConnection::stored(cancelledKey))
                                 stored += partSize(CancelledSize, part);
                             return multipart->size() == stored
                                    && MemoryManager::instance().used() == quint64(2 * otherAtGate * Chunk);
                         },
                         BoundMs),
                     qPrintable(QStringLiteral("memory booked: %1").arg(MemoryManager::instance().used())));
        } else if (state == QLatin1String("throttled")) {
            SpeedLimit::holdStill(64 * 1024);
            PinningConnection::releaseBody();
            QVERIFY2(QTest::qWaitFor([] { return SpeedLimit::waits() > 0; }, BoundMs),
                     "the held body never waited for its share of the limit");
        }
        QVERIFY2(running(cancelled), qPrintable(NrqTest::failureOf(cancelled)));
        const QByteArray uploadId = multipart->multipartUploadInfo();
        QVERIFY(!uploadId.isEmpty());

        qSharedPointerCast<Operation::IUpload>(cancelled)->cancel();
        // Its next read comes now, after the cancel.
        if (state == QLatin1String("sending"))
            PinningConnection::releaseBody();
        QVERIFY2(cancelledEnd.wait(BoundMs),
                 qPrintable(QStringLiteral("the cancel did not end the upload while the other's parts held their "
                                           "workers; %1")
                                .arg(NrqTest::failureOf(cancelled))));
        // Ended before any part of the other upload, which never let a worker go meanwhile.
        QCOMPARE(PinningConnection::ended(otherKey), 0);
        QCOMPARE(cancelled->state(), int(IOperation::Failed));
        QCOMPARE(cancelled->errorCode(), int(ErrorCode::Terminated));
        QCOMPARE(multipart->multipartUploadInfo(), uploadId);
        const QList<int> storedBefore = PinningConnection::stored(cancelledKey);

        // The other one goes on and completes.
        SpeedLimit::lift();
        PinningConnection::open();
        QVERIFY2(otherEnd.count() > 0 || otherEnd.wait(BoundMs), qPrintable(NrqTest::failureOf(other)));
        QVERIFY2(other->state() == IOperation::Done, qPrintable(NrqTest::failureOf(other)));
        QCOMPARE(readBack().object(otherKey.mid(1)).value(QStringLiteral("sha256")).toString(),
                 sha256(otherContent));

        // Nothing of the cancelled one went out after the cancel, nor is stored after it.
        for (const PinningConnection::Request& request : PinningConnection::requests(cancelledKey))
            QVERIFY2(!request.stoppedAtStart, qPrintable(QStringLiteral("part %1 began after the cancel").arg(request.part)));
        QCOMPARE(PinningConnection::stored(cancelledKey), storedBefore);
        QCOMPARE(settledParts(cancelledKey, uploadId, storedBefore), storedBefore);

        // Its upload id continues it, and no stored part is sent again.
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(m_retryTimeout);
        PinningConnection::reset();
        QFile& again = scope.make<QFile>(cancelledPath);
        QVERIFY(again.open(QIODevice::ReadOnly));
        const auto continued =
            scope.watch(m_engine->uploadMultipart(account(m_relay.endpoint()), cancelledKey, {}, &again, uploadId));
        QVERIFY(NrqTest::runToEnd(continued, BoundMs));
        QVERIFY2(continued->state() == IOperation::Done, qPrintable(NrqTest::failureOf(continued)));
        QList<int> sent;
        for (const PinningConnection::Request& request : PinningConnection::requests(cancelledKey))
            sent << request.part;
        std::sort(sent.begin(), sent.end());
        QList<int> missing;
        for (int part = 1; part <= int((CancelledSize + Chunk - 1) / Chunk); ++part) {
            if (!storedBefore.contains(part))
                missing << part;
        }
        QVERIFY2(sent == missing, qPrintable(QStringLiteral("sent: %1; stored before: %2")
                                                 .arg(listed(sent), listed(storedBefore))));
        QCOMPARE(readBack().object(cancelledKey.mid(1)).value(QStringLiteral("sha256")).toString(),
                 sha256(cancelledContent));
        cancelled->remove();
        other->remove();
        continued->remove();
    }
};

QTEST_GUILESS_MAIN(TestUploadMultipartCancel)
#include "tst_uploadmultipartcancel.moc"
