// The automatic download through the engine and the S3 connection against a scripted
// HTTP server, for what no peer does on demand: a connection cut off or stalled in
// the middle of the body, replies that never come, and errors no retry cures. The
// requests the server records show where each attempt started.

#include "operationscope.h"
#include "scriptedhttpserver.h"

#include "Config/globalconfig.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Core::GlobalConfig;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

// The last valid offset is Size - 1, 99999, which is why the full range in the cases below reads
// 0-99999.
constexpr int Size = 100000;
constexpr int FinishTimeoutMs = 30000;

// Each byte depends on its offset, so a download resumed at the wrong place does not match. The
// product alone would repeat every 256 bytes; mixing in i >> 8 changes each block. Offset 0 gives
// 0, while offset 256 gives 0 ^ 1 = 1. The whole pattern repeats only after 65536 bytes.
QByteArray content()
{
    QByteArray bytes(Size, Qt::Uninitialized);
    for (int i = 0; i < Size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 8));
    return bytes;
}

// The bytes of a range reply: 206 with the range's part of the object.
ScriptedReply rangeReply(int first, int last)
{
    // Both ends are inclusive, as in the HTTP header, hence the + 1: 40000 to 99999 is 60000
    // bytes, announced as "bytes 40000-99999/100000". The fixed ETag lets the parts of one
    // download pass for the same unchanged object.
    return ScriptedReply(206, content().mid(first, last - first + 1))
        .header("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(Size).toLatin1())
        .header("ETag", "\"e\"");
}

// Cut after the reply's header and the given number of body bytes.
qint64 headAnd(const ScriptedReply& reply, int bodyBytes)
{
    // The index finds the blank line that ends the header, and 4 steps over its characters. The
    // header's length varies with its text, so the cut has to be computed from the very reply that
    // is sent. With bodyBytes 0 the cut falls right before the first body byte.
    return reply.wire(false).indexOf("\r\n\r\n") + 4 + bodyBytes;
}

// The code is inserted without XML escaping, so it must be a plain word such as NoSuchKey.
QByteArray errorBody(const char* code)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>") + code
           + "</Code><Message>refused</Message><RequestId>r</RequestId></Error>";
}

} // namespace

class TestDownloadAutoRetry : public QObject
{
    Q_OBJECT

private:
    // One server serves all cases; init() resets it so that no case sees the replies or request
    // counts of another.
    ScriptedHttpServer m_server;
    // The shared engine instance, not owned here: set in initTestCase() and stopped in
    // cleanupTestCase().
    OperationManager* m_engine = nullptr;

    QVariantMap account() const
    {
        // Built on each call because the endpoint needs the port the server is listening on.
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{44e28ba0-2fa1-11d2-883f-0016d3cca427}")},
                {Config::Endpoint, QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port())},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, QStringLiteral("access")},
                {Config::S3::SecretKey, QStringLiteral("secret")},
                {Config::S3::Region, QStringLiteral("us-east-1")},
                {Config::S3::Signature, QStringLiteral("V4")},
                {Config::ContainerName, QStringLiteral("bucket")}};
    }

    // Runs the download into a fresh buffer; the buffer's bytes when it ends.
    QSharedPointer<IOperation> download(QBuffer& out, bool ranged, quint64 length, quint64 start = 0)
    {
        // The buffer is opened here, so callers pass one that is still closed. It has to outlive
        // the operation writing to it, which is why the cases take it from their scope.
        out.open(QIODevice::WriteOnly);
        const auto operation = m_engine->DownloadAuto2Stream(account(), QStringLiteral("/object.bin"), &out, ranged,
                                                             length, start);
        if (!operation)
            return operation;
        // The spy is connected before exec(), so a finish cannot slip by between the start and the
        // wait.
        QSignalSpy finished(operation.data(), &IOperation::finished);
        operation->exec();
        // Running out of time only warns and still returns the operation; the state check in the
        // calling case then reports the failure.
        if (!finished.wait(FinishTimeoutMs))
            qWarning("the download did not end");
        return operation;
    }

    // One entry per recorded request, so the list's size is also the number of attempts. A request
    // without a Range header leaves a null entry, which tells a whole-object request from a ranged
    // one.
    QList<QByteArray> ranges() const
    {
        QList<QByteArray> asked;
        for (const auto& request : m_server.requests())
            asked << request.header("Range");
        return asked;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        OperationManager::setThreadCount(2);
        m_engine = &OperationManager::instance();
    }

    void init()
    {
        m_server.reset();
        // One attempt per request in the connection, so every retry is the engine's.
        GlobalConfig::instance().setRetryCount(1);
        GlobalConfig::instance().setRetryTimeout(20);
    }

    void cleanup()
    {
        // Some cases lower the timeout to 1. Putting it back here rather than in the case also
        // works when a failed check has left the case early.
        GlobalConfig::instance().setTimeout(60);
        // No stream may stay registered once a case is over, whether its download succeeded or
        // failed.
        QCOMPARE(StreamManager::instance().count(), 0);
    }

    void cutOffRangeResumesFromTheFirstMissingByte()
    {
        const ScriptedReply whole = rangeReply(0, Size - 1);
        // Replies are queued in the order the attempts are expected. The first announces all
        // 100000 bytes but breaks off after 40000, so the second has to supply the remaining
        // 60000. The cut is set on a copy, leaving the const original for headAnd() to measure.
        m_server.enqueue(ScriptedReply(whole).drop(headAnd(whole, 40000)));
        m_server.enqueue(rangeReply(40000, Size - 1));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        const auto operation = scope.watch(download(out, true, Size));
        QVERIFY2(operation->state() == 3, qPrintable(operation->errorMessage()));
        QVERIFY(out.data() == content());
        QCOMPARE(ranges(), (QList<QByteArray>{"bytes=0-99999", "bytes=40000-99999"}));
        operation->remove();
    }

    void cutOffWholeObjectResumesToItsEnd()
    {
        const ScriptedReply whole = ScriptedReply(200, content()).header("ETag", "\"e\"");
        m_server.enqueue(ScriptedReply(whole).drop(headAnd(whole, 25000)));
        m_server.enqueue(rangeReply(25000, Size - 1));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        // Neither a range nor a length is given, so the first request must carry no Range header
        // and is answered with 200. Only the retry is ranged, and it gets a 206.
        const auto operation = scope.watch(download(out, false, 0));
        QVERIFY2(operation->state() == 3, qPrintable(operation->errorMessage()));
        QVERIFY(out.data() == content());
        const QList<QByteArray> asked = ranges();
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked.at(0).isNull());
        // The length is unknown after a failure: the rest is asked up to the end.
        QVERIFY2(asked.at(1).startsWith("bytes=25000-"), asked.at(1).constData());
        operation->remove();
    }

    void stalledRangeResumes()
    {
        // The connection stays open when a reply stalls, so only this timeout can end the attempt.
        // It is kept low to fit well within FinishTimeoutMs.
        GlobalConfig::instance().setTimeout(1);
        const ScriptedReply whole = rangeReply(0, Size - 1);
        m_server.enqueue(ScriptedReply(whole).stall(headAnd(whole, 30000)));
        m_server.enqueue(rangeReply(30000, Size - 1));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        const auto operation = scope.watch(download(out, true, Size));
        QVERIFY2(operation->state() == 3, qPrintable(operation->errorMessage()));
        QVERIFY(out.data() == content());
        QCOMPARE(ranges(), (QList<QByteArray>{"bytes=0-99999", "bytes=30000-99999"}));
        operation->remove();
    }

    void stalledForEverEndsWithTheLastFailure()
    {
        GlobalConfig::instance().setTimeout(1);
        const ScriptedReply whole = rangeReply(0, 999);
        // A default reply answers every request alike, however many there are. Stalling at 0 body
        // bytes means no attempt makes progress, and the case expects the engine to give up after
        // two requests.
        m_server.setDefaultReply(ScriptedReply(whole).stall(headAnd(whole, 0)));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        const auto operation = scope.watch(download(out, true, 1000));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 4);
        QVERIFY(!operation->errorMessage().isEmpty());
        QCOMPARE(m_server.requestCount(), 2);
        operation->remove();
    }

    void retryScheduleOfTheConfiguredCount()
    {
        // Each request is tried twice by the connection, each job three times by the engine.
        GlobalConfig::instance().setRetryCount(2);
        m_server.setDefaultReply(ScriptedReply(500, errorBody("InternalError")).header("Content-Type", "application/xml"));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        const auto operation = scope.watch(download(out, true, 1000));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 2);
        QVERIFY(!operation->errorMessage().isEmpty());
        // Two tries by the connection times three by the engine make 6. The loop below checks that
        // each one starts at byte 0 again, so the bytes of an error body are never counted as
        // progress.
        QCOMPARE(m_server.requestCount(), 6);
        for (const QByteArray& range : ranges())
            QCOMPARE(range, QByteArray("bytes=0-999"));
        operation->remove();
    }

    // Two rows share status 404 but expect different error codes, 13 and 6, so the code in the XML
    // body has to decide and not the status alone.
    void errorsNoRetryCuresEndAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("missing object") << 404 << QByteArray("NoSuchKey") << 13;
        QTest::newRow("wrong signature") << 403 << QByteArray("SignatureDoesNotMatch") << 9;
        QTest::newRow("missing bucket") << 404 << QByteArray("NoSuchBucket") << 6;
    }

    void errorsNoRetryCuresEndAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(int, errorCode);
        // With three tries allowed in the connection, the single request counted below shows that
        // neither the connection nor the engine repeated it.
        GlobalConfig::instance().setRetryCount(3);
        m_server.setDefaultReply(ScriptedReply(status, errorBody(code.constData()))
                                     .header("Content-Type", "application/xml"));
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        const auto operation = scope.watch(download(out, true, 1000));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), errorCode);
        QCOMPARE(m_server.requestCount(), 1);
        // An error reply never lands in the output.
        QVERIFY(out.data().isEmpty());
        operation->remove();
    }

    void cleanupTestCase() { m_engine->stop(); }
};

QTEST_GUILESS_MAIN(TestDownloadAutoRetry)
#include "tst_downloadautoretry.moc"
