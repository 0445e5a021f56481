// test-labels: slow
#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clienthttp.h"
#include "Foundation/Http/cloudhttpprivate.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/callstop.h"

#include "fakeclock.h"
#include "progresswait.h"
#include "scriptedhttpserver.h"
#include "sharedrangefile.h"
#include "tlsfixture.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>

using NRQ::Cloud::Api::ClientCurl;
using NRQ::Cloud::Api::ClientHttp;
using NRQ::Cloud::Api::CloudHttp;
using NRQ::Core::GlobalConfig;
using NrqTest::RecordedRequest;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;
namespace Exception = NRQ::Cloud::Api::Exception;

using Headers = QMap<QByteArray, QByteArray>;
using Engine = CloudHttp::CloudHttpPrivate;
using Verb = CloudHttp::CloudHttpPrivate::RequestType;

Q_DECLARE_METATYPE(Verb)
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// Every message of the process while a capture is alive.
struct LogCapture
{
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QList<Line> all()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

    static QString joined()
    {
        QStringList out;
        for (const Line& l : all())
            out << l.text;
        return out.join(QLatin1Char('\n'));
    }

    static int count(QtMsgType type, const QString& part)
    {
        int n = 0;
        for (const Line& l : all())
            n += (l.type == type && l.text.contains(part)) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        lines().append({type, text});
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<Line>& lines()
    {
        static QList<Line> l;
        return l;
    }

    QtMessageHandler m_previous;
};

// A provider part whose error mapping can be chosen and which records what it was given.
class TestEngine : public CloudHttp::CloudHttpPrivate
{
public:
    enum Mode {
        Default, // the engine's own mapping
        Refuse,  // a provider error that must not be repeated
        Return   // a faulty override that does not throw
    };

    struct Seen
    {
        Headers requestHeaders;
        Headers responseHeaders;
        int status;
        QByteArray body;
    };

    void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders, int status,
                          const QByteArray& body) override
    {
        seen.append({requestHeaders, responseHeaders, status, body});
        if (mode == Refuse)
            throw Exception::AccessDenied(body, QStringLiteral("refused"));
        if (mode == Return)
            return;
        CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    }

    using CloudHttpPrivate::client;

    Mode mode = Default;
    QList<Seen> seen;
};

// A device that can be read once, front to back.
class OneWayDevice : public QIODevice
{
public:
    explicit OneWayDevice(const QByteArray& data)
        : m_data(data)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// A destination that takes its first bytes, then fails its writes with the system's words.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(qint64 accepted, int error)
        : m_accepted(accepted)
        , m_error(error)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        const qint64 taken = qMin(size, m_accepted - m_written);
        if (taken <= 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(m_error)));
            return -1;
        }
        m_written += taken;
        return taken;
    }

private:
    qint64 m_accepted;
    int m_error;
    qint64 m_written = 0;
};

QByteArray pattern(int size, int seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return out;
}

QPair<quint64, quint64> counters(Verb verb)
{
    switch (verb) {
    case Engine::GET: return Engine::requestGetCount();
    case Engine::PUT: return Engine::requestPutCount();
    case Engine::POST: return Engine::requestPostCount();
    case Engine::DELETE: return Engine::requestDeleteCount();
    case Engine::HEAD: return Engine::requestHeadCount();
    }
    return {};
}

// Runs one verb in its byte-array form; for GET the body is returned as first.
Engine::Response run(Engine& engine, Verb verb, const QUrl& url, Headers& headers,
                     const QByteArray& data = QByteArray())
{
    switch (verb) {
    case Engine::GET: {
        QByteArray body;
        Engine::Response r = engine.get(url, headers, body, QUuid::createUuid());
        r.first = body;
        return r;
    }
    case Engine::PUT: return engine.put(url, headers, data, QUuid::createUuid());
    case Engine::POST: return engine.post(url, headers, data, QUuid::createUuid());
    case Engine::DELETE: return engine.delete_(url, headers);
    case Engine::HEAD: return engine.head(url, headers);
    }
    return {};
}

// The progress table's global totals (downloaded, uploaded).
QPair<quint64, quint64> totals(NRQ::Cloud::Utility::Progress& progress)
{
    QJsonArray items;
    QPair<quint64, quint64> sums;
    progress.progress(items, sums.first, sums.second);
    return sums;
}

// What a call ended in: "ok" or the exception class with its code.
struct Outcome
{
    QString kind = QStringLiteral("ok");
    int code = 0;
    QString message;
    Engine::Response response;
};

Outcome outcome(const std::function<Engine::Response()>& call)
{
    Outcome o;
    try {
        o.response = call();
    } catch (const Exception::AccessDenied& e) {
        o = {QStringLiteral("AccessDenied"), e.code(), e.message(), {}};
    } catch (const Exception::ObjectChanged& e) {
        o = {QStringLiteral("ObjectChanged"), e.code(), e.message(), {}};
    } catch (const Exception::InvalidData& e) {
        o = {QStringLiteral("InvalidData"), e.code(), e.message(), {}};
    } catch (const Exception::Operation& e) {
        o = {QStringLiteral("Operation"), e.code(), e.message(), {}};
    } catch (const Exception::SslProblem& e) {
        o = {QStringLiteral("SslProblem"), e.code(), e.message(), {}};
    } catch (const Exception::Network& e) {
        o = {QStringLiteral("Network"), e.code(), e.message(), {}};
    } catch (const Exception::Terminated& e) {
        o = {QStringLiteral("Terminated"), 0, e.message(), {}};
    } catch (const Exception::DataWritingError& e) {
        o = {QStringLiteral("DataWritingError"), 0, e.message(), {}};
    } catch (const Exception::Unknown& e) {
        o = {QStringLiteral("Unknown"), 0, e.message(), {}};
    } catch (const Exception::Base& e) {
        o = {QStringLiteral("Base"), 0, e.message(), {}};
    }
    return o;
}

} // namespace

class TestCloudHttpPrivate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        // Pauses of 1, 2, 3 ... ms keep the retry tests short; the count stays at its default.
        GlobalConfig::instance().setRetryTimeout(1);
        QCOMPARE(GlobalConfig::instance().retryCount(), 5u);
        QVERIFY(m_server.isListening());
    }

    void init() { m_server.reset(); }

    void requestType2String_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("get") << 0 << "GET";
        QTest::newRow("put") << 1 << "PUT";
        QTest::newRow("post") << 2 << "POST";
        QTest::newRow("delete") << 3 << "DELETE";
        QTest::newRow("head") << 4 << "HEAD";
        QTest::newRow("past the end") << 5 << QString();
        QTest::newRow("negative") << -1 << QString();
    }

    void requestType2String()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        const QString result = Engine::requestType2String(static_cast<Verb>(type));
        QCOMPARE(result, text);
        QCOMPARE(result.isNull(), text.isNull());
    }

    void sslVerifyPeer_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("managedService");
        QTest::addColumn<int>("state");
        QTest::newRow("off") << false << false << int(ClientHttp::VerifyNone);
        QTest::newRow("off in service mode") << false << true << int(ClientHttp::VerifyNone);
        QTest::newRow("on") << true << false << int(ClientHttp::VerifyPeer);
        QTest::newRow("on in service mode") << true << true << int(ClientHttp::VerifyPeerService);
    }

    void sslVerifyPeer()
    {
        QFETCH(bool, verify);
        QFETCH(bool, managedService);
        QFETCH(int, state);
        GlobalConfig& config = GlobalConfig::instance();
        const bool oldVerify = config.sslEnableVerifyPeer();
        const bool oldRvm = config.useRvm();
        config.setUseRvm(managedService);

        TestEngine direct;
        direct.setSslVerifyPeer(verify);
        QCOMPARE(int(direct.client().sslVerifyState()), state);

        config.setSslEnableVerifyPeer(verify);
        TestEngine configured;
        QVERIFY(configured.setConfig(QVariantMap()));
        QCOMPARE(int(configured.client().sslVerifyState()), state);

        config.setSslEnableVerifyPeer(oldVerify);
        config.setUseRvm(oldRvm);
    }

    void verifiesBeforeConfiguration()
    {
        // A part that was never configured must not talk to unverified servers.
        TestEngine engine;
        QVERIFY(engine.client().sslVerifyState() != ClientHttp::VerifyNone);
    }

    void statusSequences_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("failures");

        const QList<int> busyTwice{503, 503, 200};
        QTest::newRow("GET 503 503 200") << Engine::GET << busyTwice << "ok" << 0 << 3 << 2;
        QTest::newRow("PUT 503 503 200") << Engine::PUT << busyTwice << "ok" << 0 << 3 << 2;
        QTest::newRow("POST 503 503 200") << Engine::POST << busyTwice << "ok" << 0 << 3 << 2;
        QTest::newRow("DELETE 503 503 200") << Engine::DELETE << busyTwice << "ok" << 0 << 3 << 2;
        QTest::newRow("HEAD 503 503 200") << Engine::HEAD << busyTwice << "ok" << 0 << 3 << 2;
        QTest::newRow("GET 206") << Engine::GET << QList<int>{206} << "ok" << 0 << 1 << 0;
        QTest::newRow("PUT 201") << Engine::PUT << QList<int>{201} << "ok" << 0 << 1 << 0;
        QTest::newRow("POST 202") << Engine::POST << QList<int>{202} << "ok" << 0 << 1 << 0;
        QTest::newRow("HEAD 204") << Engine::HEAD << QList<int>{204} << "ok" << 0 << 1 << 0;
        // Statuses the verb does not accept go to the error mapping; below 400 they
        // are repeated without counting as failures.
        const QList<int> created{201, 201, 201, 201, 201};
        const QList<int> notModified{304, 304, 304, 304, 304};
        const QList<int> noContent{204, 204, 204, 204, 204};
        const QList<int> busy{503, 503, 503, 503, 503};
        const QList<int> missing{404, 404, 404, 404, 404};
        QTest::newRow("GET 201") << Engine::GET << created << "Operation" << 201 << 5 << 0;
        QTest::newRow("GET 304") << Engine::GET << notModified << "Operation" << 304 << 5 << 0;
        QTest::newRow("DELETE 204") << Engine::DELETE << noContent << "Operation" << 204 << 5 << 0;
        QTest::newRow("PUT 204") << Engine::PUT << noContent << "Operation" << 204 << 5 << 0;
        QTest::newRow("GET 503 always") << Engine::GET << busy << "Operation" << 503 << 5 << 5;
        QTest::newRow("POST 503 always") << Engine::POST << busy << "Operation" << 503 << 5 << 5;
        QTest::newRow("HEAD 404 always") << Engine::HEAD << missing << "Operation" << 404 << 5 << 5;
    }

    void statusSequences()
    {
        QFETCH(Verb, verb);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(int, attempts);
        QFETCH(int, failures);

        for (int i = 0; i < statuses.size(); ++i)
            m_server.enqueue(ScriptedReply(statuses.at(i), "reply " + QByteArray::number(i))
                                 .header("X-Attempt", QByteArray::number(i)));
        TestEngine engine;
        Headers headers;
        const auto before = counters(verb);
        const Outcome o = outcome([&] { return run(engine, verb, m_server.url("/obj"), headers, "payload"); });
        const auto after = counters(verb);

        QCOMPARE(o.kind, kind);
        QCOMPARE(o.code, code);
        QCOMPARE(int(after.first - before.first), attempts);
        QCOMPARE(int(after.second - before.second), failures);
        QCOMPARE(m_server.requestCount(), attempts);
        QCOMPARE(engine.seen.size(), kind == "ok" ? attempts - 1 : attempts);
        for (const RecordedRequest& r : m_server.requests())
            QCOMPARE(r.method, Engine::requestType2String(verb).toLatin1());
        if (kind == "Operation")
            QCOMPARE(o.message, QStringLiteral("Unknown operation (http) error"));
        if (kind == "ok") {
            QCOMPARE(o.response.second.value("x-attempt"), QByteArray::number(attempts - 1));
            const QByteArray expected = verb == Engine::HEAD ? QByteArray() : "reply " + QByteArray::number(attempts - 1);
            QCOMPARE(o.response.first, expected);
        }
    }

    void failedAttemptsLogTheirTrace_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("traces");
        QTest::newRow("503 five times") << 503 << 5;
        QTest::newRow("304 five times") << 304 << 0;
    }

    void failedAttemptsLogTheirTrace()
    {
        QFETCH(int, status);
        QFETCH(int, traces);
        m_server.setDefaultReply(ScriptedReply(status));
        TestEngine engine;
        Headers headers;
        LogCapture log;
        QCOMPARE(outcome([&] { return run(engine, Engine::GET, m_server.url("/t"), headers); }).code, status);
        const QString statusLine = "HTTP/1.1 " + QString::number(status);
        QCOMPARE(LogCapture::count(QtWarningMsg, statusLine), traces);
        QCOMPARE(LogCapture::count(QtDebugMsg, QStringLiteral("status: ") + QString::number(status)), 5);
        QCOMPARE(LogCapture::count(QtInfoMsg, QStringLiteral("CloudHttpPrivate request timeout:")), 5);
    }

    void providerErrorWithoutRetry()
    {
        m_server.setDefaultReply(ScriptedReply(403, "<Error>no</Error>"));
        TestEngine engine;
        engine.mode = TestEngine::Refuse;
        Headers headers{{"X-Req", "1"}};
        LogCapture log;
        const Outcome o = outcome([&] { return run(engine, Engine::PUT, m_server.url("/denied"), headers, "abc"); });
        QCOMPARE(o.kind, QStringLiteral("AccessDenied"));
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(!LogCapture::joined().contains(QStringLiteral("request timeout:")));
        QCOMPARE(engine.seen.size(), 1);
        QCOMPARE(engine.seen.first().status, 403);
        QCOMPARE(engine.seen.first().body, QByteArray("<Error>no</Error>"));
        QCOMPARE(engine.seen.first().requestHeaders.value("X-Req"), QByteArray("1"));
        QCOMPARE(engine.seen.first().requestHeaders.value("Content-Length"), QByteArray("3"));
    }

    void overrideThatReturnsStillFails()
    {
        m_server.setDefaultReply(ScriptedReply(500));
        TestEngine engine;
        engine.mode = TestEngine::Return;
        Headers headers;
        const Outcome o = outcome([&] { return run(engine, Engine::DELETE, m_server.url("/x"), headers); });
        QCOMPARE(o.kind, QStringLiteral("Operation"));
        QCOMPARE(o.code, 500);
        QCOMPARE(m_server.requestCount(), 5);
    }

    void requestReachesTheWire()
    {
        m_server.enqueue(ScriptedReply(200, "stored").header("ETag", "\"abc\"").header("X-Amz-Request-Id", "R1"));
        TestEngine engine;
        Headers headers{{"X-Mixed-Case-Name", "Value One"}, {"x-lower", "two"}, {"Accept", ""}};
        const QByteArray body = pattern(3000);
        const Engine::Response r = engine.put(m_server.url("/bucket/key%20name?partNumber=1&uploadId=u"), headers,
                                              body, QUuid());
        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.method, QByteArray("PUT"));
        QCOMPARE(req.target, QByteArray("/bucket/key%20name?partNumber=1&uploadId=u"));
        QCOMPARE(req.headerName("x-mixed-case-name"), QByteArray("X-Mixed-Case-Name"));
        QCOMPARE(req.header("X-Mixed-Case-Name"), QByteArray("Value One"));
        QCOMPARE(req.headerName("X-LOWER"), QByteArray("x-lower"));
        // An empty value removes the header, libcurl's own default included.
        QVERIFY(!req.hasHeader("Accept"));
        QCOMPARE(req.body, body);
        QCOMPARE(r.first, QByteArray("stored"));
        QCOMPARE(r.second.value("etag"), QByteArray("\"abc\""));
        QCOMPARE(r.second.value("x-amz-request-id"), QByteArray("R1"));
        QVERIFY(!r.second.contains("ETag"));
    }

    void headerValuesCannotInjectHeaders_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("line feed") << QByteArray("a\nX-Injected: 1") << QByteArray("a");
        QTest::newRow("carriage return line feed") << QByteArray("a\r\nX-Injected: 1") << QByteArray("a");
        QTest::newRow("zero byte") << QByteArray("a\0X-Injected: 1", 15) << QByteArray("a");
        QTest::newRow("plain") << QByteArray("a b: c") << QByteArray("a b: c");
    }

    void headerValuesCannotInjectHeaders()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, sent);
        TestEngine engine;
        Headers headers{{"X-Value", value}};
        engine.delete_(m_server.url("/h"), headers);
        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.header("X-Value"), sent);
        QVERIFY(!req.hasHeader("X-Injected"));
    }

    void contentLengthEqualsBytesSent_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<QByteArray>("callerKey");
        QTest::addColumn<QByteArray>("callerValue");
        for (Verb verb : {Engine::PUT, Engine::POST}) {
            const QByteArray name = Engine::requestType2String(verb).toLatin1();
            QTest::newRow(name + " without entry") << verb << QByteArray() << QByteArray();
            QTest::newRow(name + " Content-Length 5") << verb << QByteArray("Content-Length") << QByteArray("5");
            QTest::newRow(name + " content-length 5") << verb << QByteArray("content-length") << QByteArray("5");
            QTest::newRow(name + " CONTENT-LENGTH huge") << verb << QByteArray("CONTENT-LENGTH") << QByteArray("99999");
        }
    }

    void contentLengthEqualsBytesSent()
    {
        QFETCH(Verb, verb);
        QFETCH(QByteArray, callerKey);
        QFETCH(QByteArray, callerValue);
        TestEngine engine;
        Headers headers;
        if (!callerKey.isEmpty())
            headers.insert(callerKey, callerValue);
        const QByteArray body = pattern(1000);
        run(engine, verb, m_server.url("/cl"), headers, body);

        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.headerCount("Content-Length"), 1);
        QCOMPARE(req.header("Content-Length"), QByteArray("1000"));
        QVERIFY(!req.hasHeader("Transfer-Encoding"));
        QCOMPARE(req.body, body);
        // The caller's map keeps exactly one entry, in the standard spelling.
        QCOMPARE(headers.value("Content-Length"), QByteArray("1000"));
        int entries = 0;
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            entries += it.key().compare("content-length", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(entries, 1);
    }

    void uploadReadsOnlyTheAnnouncedBytes_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("size");
        QTest::newRow("PUT from 0") << Engine::PUT << 0 << 40;
        QTest::newRow("PUT from 10") << Engine::PUT << 10 << 40;
        QTest::newRow("POST from 0") << Engine::POST << 0 << 40;
        QTest::newRow("POST from 10") << Engine::POST << 10 << 40;
        QTest::newRow("POST empty") << Engine::POST << 10 << 0;
        QTest::newRow("POST large") << Engine::POST << 5 << 3 * 1024 * 1024;
    }

    void uploadReadsOnlyTheAnnouncedBytes()
    {
        QFETCH(Verb, verb);
        QFETCH(int, start);
        QFETCH(int, size);
        const QByteArray content = pattern(start + size + 100);
        auto device = QSharedPointer<QBuffer>::create();
        device->setData(content);
        QVERIFY(device->open(QIODevice::ReadOnly));
        QVERIFY(device->seek(start));
        TestEngine engine;
        Headers headers;
        if (verb == Engine::PUT)
            engine.put(m_server.url("/u"), headers, device, size, QUuid());
        else
            engine.post(m_server.url("/u"), headers, device, size, QUuid());
        const RecordedRequest req = m_server.lastRequest();
        QCOMPARE(req.body.size(), size);
        QCOMPARE(req.body, content.mid(start, size));
        QCOMPARE(req.header("Content-Length"), QByteArray::number(size));
        QCOMPARE(device->pos(), qint64(start + size));
    }

    void shortUploadDeviceFailsAtOnce_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::newRow("PUT") << Engine::PUT;
        QTest::newRow("POST") << Engine::POST;
    }

    void shortUploadDeviceFailsAtOnce()
    {
        // A device with fewer bytes than announced would leave the server waiting for the rest.
        QFETCH(Verb, verb);
        auto device = QSharedPointer<QBuffer>::create();
        device->setData(pattern(100));
        QVERIFY(device->open(QIODevice::ReadOnly));
        TestEngine engine;
        Headers headers;
        QElapsedTimer timer;
        timer.start();
        const Outcome o = outcome([&] {
            return verb == Engine::PUT ? engine.put(m_server.url("/short"), headers, device, 500, QUuid())
                                       : engine.post(m_server.url("/short"), headers, device, 500, QUuid());
        });
        QCOMPARE(o.kind, QStringLiteral("InvalidData"));
        QVERIFY(m_server.requestCount() <= 1);
        QVERIFY2(timer.elapsed() < 20000, "the short body must not wait for a time-out");
    }

    void retriedUploadSendsTheSameBody_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<ScriptedReply>("failure");
        QTest::newRow("PUT after 503") << Engine::PUT << ScriptedReply(503);
        QTest::newRow("POST after 503") << Engine::POST << ScriptedReply(503);
        QTest::newRow("PUT after dropped connection") << Engine::PUT << ScriptedReply(200).drop(0);
        QTest::newRow("POST after dropped connection") << Engine::POST << ScriptedReply(200).drop(0);
        QTest::newRow("PUT after half a reply") << Engine::PUT << ScriptedReply(200, pattern(100)).drop(60);
    }

    void retriedUploadSendsTheSameBody()
    {
        QFETCH(Verb, verb);
        QFETCH(ScriptedReply, failure);
        const int start = 7;
        const int size = 200 * 1024;
        const QByteArray content = pattern(start + size + 50, 3);
        auto device = QSharedPointer<QBuffer>::create();
        device->setData(content);
        QVERIFY(device->open(QIODevice::ReadOnly));
        QVERIFY(device->seek(start));

        m_server.enqueue({failure, failure, ScriptedReply(200, "ok")});
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] {
            return verb == Engine::PUT ? engine.put(m_server.url("/again"), headers, device, size, QUuid())
                                       : engine.post(m_server.url("/again"), headers, device, size, QUuid());
        });
        QCOMPARE(o.kind, QStringLiteral("ok"));
        QCOMPARE(o.response.first, QByteArray("ok"));
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 3);
        for (const RecordedRequest& r : requests)
            QCOMPARE(r.body, content.mid(start, size));
    }

    void repeatedUploadReportsEveryAttempt_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::newRow("PUT") << Engine::PUT;
        QTest::newRow("POST") << Engine::POST;
    }

    void repeatedUploadReportsEveryAttempt()
    {
        QFETCH(Verb, verb);
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(progress);
        NRQ::Cloud::Utility::ProgressReporter reporter;
        const QUuid id = QUuid::createUuid();
        const QString name = QStringLiteral("engine-repeat-") + QString::fromLatin1(QTest::currentDataTag());
        const QByteArray data = pattern(64 * 1024, 4);
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, id, name, data.size(), true));

        // The first attempt sends the whole body before its 503; the repeat sends it again.
        m_server.enqueue({ScriptedReply(503), ScriptedReply(200, "ok")});
        TestEngine engine;
        Headers headers;
        NrqTest::ProgressRecorder recorder(*progress, name);
        const Outcome o = outcome([&] {
            return verb == Engine::PUT ? engine.put(m_server.url("/progress"), headers, data, id)
                                       : engine.post(m_server.url("/progress"), headers, data, id);
        });
        QCOMPARE(o.kind, QStringLiteral("ok"));
        QCOMPARE(m_server.requestCount(), 2);
        // The body is stored once: the failed attempt's bytes were taken back.
        QVERIFY(recorder.catchUp());
        QVERIFY2(recorder.total() == quint64(data.size()), qPrintable(recorder.describe()));
        QVERIFY2(recorder.highest() <= quint64(data.size()), qPrintable(recorder.describe()));
    }

    // What a failed attempt counted goes back: nothing it sent is stored, and its repeat
    // writes the bytes again. A download that fails keeps what its destination holds.
    void failedAttemptsTakeBackTheirBytes_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<ScriptedReply>("first");
        QTest::addColumn<ScriptedReply>("then");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("kind");
        // The count the transfer ends with; -1: the bytes its destination holds.
        QTest::addColumn<qint64>("kept");
        const QByteArray body = pattern(200000, 3);
        const ScriptedReply whole(200, body);
        const ScriptedReply cut = ScriptedReply(200, body).drop(100000);
        QTest::newRow("GET cut half-way, then whole") << Engine::GET << cut << whole << false << "ok" << qint64(200000);
        QTest::newRow("GET answered 503 with a body, then whole")
            << Engine::GET << ScriptedReply(503, pattern(50000)) << whole << false << "ok" << qint64(200000);
        QTest::newRow("GET cut on every attempt") << Engine::GET << cut << cut << false << "Unknown" << qint64(-1);
        QTest::newRow("GET refused with a body")
            << Engine::GET << ScriptedReply(404, pattern(50000)) << ScriptedReply(404, pattern(50000)) << true
            << "AccessDenied" << qint64(0);
        QTest::newRow("PUT answered 503 on every attempt")
            << Engine::PUT << ScriptedReply(503) << ScriptedReply(503) << false << "Operation" << qint64(0);
    }

    void failedAttemptsTakeBackTheirBytes()
    {
        QFETCH(Verb, verb);
        QFETCH(ScriptedReply, first);
        QFETCH(ScriptedReply, then);
        QFETCH(bool, refuse);
        QFETCH(QString, kind);
        QFETCH(qint64, kept);
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(progress);
        NRQ::Cloud::Utility::ProgressReporter reporter;
        const QUuid id = QUuid::createUuid();
        const QString name = QStringLiteral("engine-take-back-") + QString::fromLatin1(QTest::currentDataTag());
        const qint64 size = 200000;
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, id, name, size, verb != Engine::GET));

        m_server.enqueue(first);
        m_server.setDefaultReply(then);
        TestEngine engine;
        engine.mode = refuse ? TestEngine::Refuse : TestEngine::Default;
        Headers headers;
        QByteArray stored;
        QBuffer destination(&stored);
        QVERIFY(destination.open(QIODevice::ReadWrite));
        NrqTest::ProgressRecorder recorder(*progress, name);
        QVERIFY(recorder.catchUp());
        const QPair<quint64, quint64> before = totals(*progress);
        const Outcome o = outcome([&] {
            return verb == Engine::GET ? engine.get(m_server.url("/take-back"), headers, &destination, id)
                                       : engine.put(m_server.url("/take-back"), headers, pattern(int(size), 5), id);
        });
        QCOMPARE(o.kind, kind);
        QVERIFY(recorder.catchUp());
        const quint64 expected = kept < 0 ? quint64(stored.size()) : quint64(kept);
        if (kept < 0)
            QVERIFY(stored.size() > 0);
        QVERIFY2(recorder.total() == expected, qPrintable(recorder.describe()));
        QVERIFY2(recorder.highest() <= quint64(size), qPrintable(recorder.describe()));
        // The process-wide totals follow.
        const QPair<quint64, quint64> after = totals(*progress);
        QCOMPARE(verb == Engine::GET ? after.first - before.first : after.second - before.second, expected);
    }

    void sequentialUploadIsNotRepeated()
    {
        // Bytes taken from a one-way device cannot be sent again: fail instead of sending a torn body.
        const QByteArray content = pattern(5000);
        QSharedPointer<QIODevice> device(new OneWayDevice(content));
        m_server.setDefaultReply(ScriptedReply(503));
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] { return engine.put(m_server.url("/seq"), headers, device, 5000, QUuid()); });
        QCOMPARE(o.kind, QStringLiteral("Operation"));
        QCOMPARE(o.code, 503);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().body, content);
    }

    void uploadDeviceThatCannotOpen_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<QString>("line");
        QTest::newRow("PUT") << Engine::PUT << "Error open stream. to put operation";
        QTest::newRow("POST") << Engine::POST << "Error on open stream for post operation";
    }

    void uploadDeviceThatCannotOpen()
    {
        QFETCH(Verb, verb);
        QFETCH(QString, line);
        QSharedPointer<QIODevice> device(new QFile(QStringLiteral("/nonexistent/folder/file.bin")));
        TestEngine engine;
        Headers headers;
        const auto before = counters(verb);
        LogCapture log;
        const Outcome o = outcome([&] {
            return verb == Engine::PUT ? engine.put(m_server.url("/x"), headers, device, 10, QUuid())
                                       : engine.post(m_server.url("/x"), headers, device, 10, QUuid());
        });
        QCOMPARE(o.kind, QStringLiteral("InvalidData"));
        QCOMPARE(counters(verb), before);
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(LogCapture::count(QtCriticalMsg, line), 1);
    }

    void closedUploadDeviceIsOpened()
    {
        auto device = QSharedPointer<QBuffer>::create();
        device->setData("closed at entry");
        TestEngine engine;
        Headers headers;
        engine.put(m_server.url("/o"), headers, device, 15, QUuid());
        QCOMPARE(m_server.lastRequest().body, QByteArray("closed at entry"));
    }

    void downloadWritesFromCurrentPosition()
    {
        const QByteArray body = pattern(5 * 1024 * 1024, 1);
        m_server.enqueue(ScriptedReply(206, body).header("Content-Range", "bytes 0-5242879/9999999"));
        QByteArray storage("HEAD");
        QBuffer device(&storage);
        QVERIFY(device.open(QIODevice::ReadWrite));
        QVERIFY(device.seek(4));
        TestEngine engine;
        Headers headers{{"Range", "bytes=0-5242879"}};
        const Engine::Response r = engine.get(m_server.url("/big"), headers, &device, QUuid::createUuid());
        QVERIFY(r.first.isEmpty());
        QCOMPARE(r.second.value("content-range"), QByteArray("bytes 0-5242879/9999999"));
        QCOMPARE(storage.size(), 4 + body.size());
        QVERIFY(storage.startsWith("HEAD"));
        QVERIFY(storage.mid(4) == body);
        QCOMPARE(device.pos(), qint64(storage.size()));
        QCOMPARE(m_server.lastRequest().header("Range"), QByteArray("bytes=0-5242879"));
    }

    void byteArrayDownloadHoldsOnlyTheResponse()
    {
        m_server.enqueue(ScriptedReply(200, "new"));
        TestEngine engine;
        Headers headers;
        QByteArray body("an older and longer content");
        engine.get(m_server.url("/b"), headers, body, QUuid());
        QCOMPARE(body, QByteArray("new"));
    }

    void errorReplyNeverReachesTheDestination_data()
    {
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("errorSize");
        // 0: read-write buffer with content, 1: write-only file, 2: the byte-array form
        QTest::newRow("buffer, small error") << 0 << 300;
        QTest::newRow("buffer, large error") << 0 << 3 * 1024 * 1024;
        QTest::newRow("write-only file, small error") << 1 << 300;
        QTest::newRow("write-only file, large error") << 1 << 3 * 1024 * 1024;
        QTest::newRow("byte array, small error") << 2 << 300;
        QTest::newRow("byte array, large error") << 2 << 3 * 1024 * 1024;
    }

    void errorReplyNeverReachesTheDestination()
    {
        QFETCH(int, destination);
        QFETCH(int, errorSize);
        const QByteArray errorBody = pattern(errorSize, 5);
        m_server.setDefaultReply(ScriptedReply(404, errorBody));
        TestEngine engine;
        engine.mode = TestEngine::Refuse;
        Headers headers;

        QTemporaryDir dir;
        QByteArray storage("KEEP");
        QBuffer buffer(&storage);
        QFile file(dir.filePath(QStringLiteral("target.bin")));
        QByteArray array("KEEP");
        Outcome o;
        if (destination == 0) {
            QVERIFY(buffer.open(QIODevice::ReadWrite));
            QVERIFY(buffer.seek(2));
            const QIODevice::OpenMode mode = buffer.openMode();
            o = outcome([&] { return engine.get(m_server.url("/e"), headers, &buffer, QUuid()); });
            QVERIFY(buffer.isOpen());
            QCOMPARE(buffer.openMode(), mode);
            QCOMPARE(buffer.pos(), qint64(2));
            QCOMPARE(storage, QByteArray("KEEP"));
        } else if (destination == 1) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QIODevice::OpenMode mode = file.openMode();
            o = outcome([&] { return engine.get(m_server.url("/e"), headers, &file, QUuid()); });
            QVERIFY(file.isOpen());
            QCOMPARE(file.openMode(), mode);
            file.close();
            QCOMPARE(file.size(), qint64(0));
        } else {
            o = outcome([&] { return engine.get(m_server.url("/e"), headers, array, QUuid()); });
            QVERIFY(array.isEmpty());
        }
        QCOMPARE(o.kind, QStringLiteral("AccessDenied"));
        QCOMPARE(engine.seen.size(), 1);
        QCOMPARE(engine.seen.first().status, 404);
        // The provider's mapping reads the error body, bounded for very large ones.
        const QByteArray& seenBody = engine.seen.first().body;
        QVERIFY(!seenBody.isEmpty());
        QVERIFY(errorBody.startsWith(seenBody));
        QVERIFY(seenBody.size() >= qMin(errorSize, 1024 * 1024));
    }

    void interruptedDownloadIsCutBack_data()
    {
        QTest::addColumn<int>("destination");
        // 0: buffer holding a prefix before the start position, 1: file, 2: the byte-array form
        QTest::newRow("buffer") << 0;
        QTest::newRow("file") << 1;
        QTest::newRow("byte array") << 2;
    }

    void interruptedDownloadIsCutBack()
    {
        QFETCH(int, destination);
        const QByteArray body = pattern(200000, 9);
        // The first reply breaks off half-way; the second is whole.
        m_server.enqueue({ScriptedReply(200, body).drop(100000), ScriptedReply(200, body)});
        TestEngine engine;
        Headers headers;
        QTemporaryDir dir;
        QByteArray result;
        if (destination == 0) {
            QByteArray storage("PRE");
            QBuffer buffer(&storage);
            QVERIFY(buffer.open(QIODevice::ReadWrite));
            QVERIFY(buffer.seek(3));
            engine.get(m_server.url("/d"), headers, &buffer, QUuid());
            QVERIFY(storage.startsWith("PRE"));
            result = storage.mid(3);
        } else if (destination == 1) {
            QFile file(dir.filePath(QStringLiteral("part.bin")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            engine.get(m_server.url("/d"), headers, &file, QUuid());
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            result = file.readAll();
        } else {
            engine.get(m_server.url("/d"), headers, result, QUuid());
        }
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(result.size(), body.size());
        QVERIFY(result == body);
    }

    void retriedRangeLeavesTheOtherRangesBytes_data()
    {
        QTest::addColumn<int>("cutAfter");
        // Bytes of the first reply on the wire before the connection drops.
        QTest::newRow("cut after its first bytes") << 300;
        QTest::newRow("cut half-way through the body") << 50000;
    }

    void retriedRangeLeavesTheOtherRangesBytes()
    {
        QFETCH(int, cutAfter);
        const QByteArray body = pattern(100000, 3);
        const QByteArray other(5000, 'O');
        const QByteArray range = "bytes 0-99999/105000";
        m_server.enqueue({ScriptedReply(206, body).header("Content-Range", range).drop(cutAfter),
                          ScriptedReply(206, body).header("Content-Range", range)});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("object.bin"));
        NrqTest::SharedRangeFile file(path, body.size(), other);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        TestEngine engine;
        Headers headers{{"Range", "bytes=0-99999"}};
        const Outcome o = outcome([&] { return engine.get(m_server.url("/o"), headers, &file, QUuid()); });
        QCOMPARE(o.kind, QStringLiteral("ok"));
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(file.pos(), qint64(body.size()));
        file.close();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The retry rewrote its own range; the other range's bytes, written meanwhile, stay.
        QVERIFY(written.readAll() == body + other);
    }

    void rangeRepliesNeverReachPastTheRange_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<NrqTest::ScriptedReply>("reply");
        QTest::addColumn<QString>("kind");
        const QByteArray object = pattern(30000, 4);
        // The range asked for is the 10000 bytes from first; the file holds the other ranges.
        QTest::newRow("206 longer than the range")
            << 10000 << ScriptedReply(206, object.mid(10000, 12000)).header("Content-Range", "bytes 10000-21999/30000")
            << "ok";
        QTest::newRow("200 with the whole object") << 10000 << ScriptedReply(200, object) << "InvalidData";
        // From the first byte the whole object begins with the range.
        QTest::newRow("200 with the whole object, range from the first byte") << 0 << ScriptedReply(200, object)
                                                                              << "ok";
    }

    void rangeRepliesNeverReachPastTheRange()
    {
        QFETCH(int, first);
        QFETCH(NrqTest::ScriptedReply, reply);
        QFETCH(QString, kind);
        const QByteArray object = pattern(30000, 4);
        m_server.setDefaultReply(reply);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("object.bin")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray others(30000, 'N');
        QCOMPARE(file.write(others), qint64(others.size()));
        QVERIFY(file.seek(first));
        TestEngine engine;
        Headers headers{{"Range", QStringLiteral("bytes=%1-%2").arg(first).arg(first + 9999).toLatin1()}};
        const Outcome o = outcome([&] { return engine.get(m_server.url("/o"), headers, &file, QUuid()); });
        QCOMPARE(o.kind, kind);
        // A whole object is the same answer again: never repeated.
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(file.seek(0));
        const QByteArray held = file.readAll();
        QCOMPARE(held.size(), 30000);
        const QByteArray range = kind == QLatin1String("ok") ? object.mid(first, 10000) : others.mid(first, 10000);
        QVERIFY(held.mid(first, 10000) == range);
        QVERIFY(held.left(first) == others.left(first));
        QVERIFY(held.mid(first + 10000) == others.mid(first + 10000));
    }

    void changedObjectEndsTheDownloadAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("range");
        // If-Match on a tag the object no longer has; a range past the end of a shorter one.
        QTest::newRow("precondition failed") << 412 << QByteArray("bytes=0-999");
        QTest::newRow("range past the end") << 416 << QByteArray("bytes=5000-5999");
    }

    void changedObjectEndsTheDownloadAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, range);
        m_server.setDefaultReply(ScriptedReply(status, "<Error>changed</Error>"));
        TestEngine engine;
        Headers headers{{"Range", range}, {"If-Match", "\"abc\""}};
        QByteArray body;
        const Outcome o = outcome([&] { return engine.get(m_server.url("/o"), headers, body, QUuid()); });
        QCOMPARE(o.kind, QStringLiteral("ObjectChanged"));
        QCOMPARE(o.code, status);
        QVERIFY2(o.message.contains(QStringLiteral("changed at the storage")), qPrintable(o.message));
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(body.isEmpty());
    }

    void unwritableDestination()
    {
        m_server.setDefaultReply(ScriptedReply(200, pattern(1000)));
        QByteArray storage;
        QBuffer device(&storage);
        QVERIFY(device.open(QIODevice::ReadOnly));
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] { return engine.get(m_server.url("/w"), headers, &device, QUuid()); });
        QCOMPARE(o.kind, QStringLiteral("DataWritingError"));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void failedWriteKeepsTheDevicesReason_data()
    {
        QTest::addColumn<qint64>("accepted");
        QTest::addColumn<int>("error");
        QTest::newRow("refused at once") << qint64(0) << EDQUOT;
        // A short write alone says nothing; the write of the rest tells why.
        QTest::newRow("short, then refused") << qint64(700) << EIO;
    }

    void failedWriteKeepsTheDevicesReason()
    {
        QFETCH(qint64, accepted);
        QFETCH(int, error);
        m_server.setDefaultReply(ScriptedReply(200, pattern(1000)));
        FailingDevice device(accepted, error);
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] { return engine.get(m_server.url("/w"), headers, &device, QUuid()); });
        QCOMPARE(o.kind, QStringLiteral("DataWritingError"));
        QVERIFY2(o.message.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(o.message));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void droppedConnection_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("GET, no reply") << Engine::GET << ScriptedReply(200).drop(0);
        QTest::newRow("GET, half a body") << Engine::GET << ScriptedReply(200, pattern(1000)).drop(500);
        QTest::newRow("DELETE, no reply") << Engine::DELETE << ScriptedReply(200).drop(0);
    }

    void droppedConnection()
    {
        QFETCH(Verb, verb);
        QFETCH(ScriptedReply, reply);
        m_server.setDefaultReply(reply);
        TestEngine engine;
        Headers headers;
        const auto before = counters(verb);
        LogCapture log;
        const Outcome o = outcome([&] { return run(engine, verb, m_server.url("/drop"), headers); });
        QCOMPARE(o.kind, QStringLiteral("Unknown"));
        QVERIFY(!o.message.isEmpty());
        QCOMPARE(m_server.requestCount(), 5);
        QCOMPARE(int(counters(verb).first - before.first), 5);
        QCOMPARE(int(counters(verb).second - before.second), 5);
        QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("Unknown CURL exception: code:")), 5);
        QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("Exception (curlpp::LibcurlRuntimeError):")), 10);
    }

    void connectionRefused()
    {
        quint16 port = 0;
        {
            ScriptedHttpServer gone;
            port = gone.port();
        }
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] {
            return run(engine, Engine::HEAD, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), headers);
        });
        QCOMPARE(o.kind, QStringLiteral("Network"));
        QCOMPARE(o.code, 7);
    }

    // An address libcurl refuses fails the same way every time: one attempt, no pause,
    // and a message that says what is wrong even where libcurl's own is empty.
    void refusedAddressIsTriedOnce_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("names");
        QTest::newRow("GET, not a URL") << Engine::GET << QUrl(QStringLiteral("http://a b/")) << "hostname";
        QTest::newRow("HEAD, no host") << Engine::HEAD << QUrl(QStringLiteral("http://:80/")) << "http://:80/";
        QTest::newRow("PUT, unknown scheme") << Engine::PUT << QUrl(QStringLiteral("htps://127.0.0.1/x"))
                                             << "htps://127.0.0.1/x";
    }

    void refusedAddressIsTriedOnce()
    {
        QFETCH(Verb, verb);
        QFETCH(QUrl, url);
        QFETCH(QString, names);
        TestEngine engine;
        Headers headers;
        const auto before = counters(verb);
        LogCapture log;
        const Outcome o = outcome([&] { return run(engine, verb, url, headers, "body"); });
        QCOMPARE(o.kind, QStringLiteral("Unknown"));
        QVERIFY2(o.message.contains(names, Qt::CaseInsensitive), qPrintable(o.message));
        // libcurl's words come first, whatever the address.
        QVERIFY2(o.message.indexOf(QLatin1Char('(')) > 0, qPrintable(o.message));
        QCOMPARE(int(counters(verb).first - before.first), 1);
        QCOMPARE(int(counters(verb).second - before.second), 1);
        QVERIFY(!LogCapture::joined().contains(QStringLiteral("request timeout:")));
    }

    void stalledReply()
    {
        GlobalConfig& config = GlobalConfig::instance();
        const int oldTimeout = config.timeout();
        config.setTimeout(1);
        config.setRetryCount(2);
        m_server.setDefaultReply(ScriptedReply(200, pattern(1000)).stall(100));
        TestEngine engine;
        Headers headers;
        const Outcome o = outcome([&] { return run(engine, Engine::GET, m_server.url("/slow"), headers); });

        m_server.reset();
        m_server.enqueue({ScriptedReply(200, pattern(1000)).stall(100), ScriptedReply(200, "finally")});
        const Outcome second = outcome([&] { return run(engine, Engine::GET, m_server.url("/slow"), headers); });
        config.setTimeout(oldTimeout);
        config.setRetryCount(5);

        QCOMPARE(o.kind, QStringLiteral("Network"));
        QCOMPARE(o.code, 28);
        QCOMPARE(o.message, QStringLiteral("Operation too slow. Less than 0 bytes transferred the last 1seconds"));
        QCOMPARE(second.kind, QStringLiteral("ok"));
        QCOMPARE(second.response.first, QByteArray("finally"));
    }

    void serverCertificate_data()
    {
        QTest::addColumn<bool>("trustedChain");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("attempts");
        QTest::newRow("chains to the CA bundle") << true << "ok" << 1;
        // A refused certificate is final: one attempt, no pause.
        QTest::newRow("self-signed, not trusted") << false << "SslProblem" << 1;
    }

    void serverCertificate()
    {
        QFETCH(bool, trustedChain);
        QFETCH(QString, kind);
        QFETCH(int, attempts);
        NrqTest::TlsFixture fixture;
        QVERIFY2(fixture.create(), qPrintable(fixture.errorString()));
        NrqTest::TlsServer server;
        QVERIFY2(server.start(trustedChain ? fixture.leaf() : fixture.selfSigned(), NrqTest::TlsServer::HttpFile),
                 qPrintable(server.errorString()));

        GlobalConfig& config = GlobalConfig::instance();
        const QString oldBundle = config.sslCertificateInfo();
        const bool oldVerify = config.sslEnableVerifyPeer();
        config.setSslCertificateInfo(fixture.ca().certificate);
        config.setSslEnableVerifyPeer(true);
        TestEngine engine;
        engine.setConfig(QVariantMap());
        Headers headers;
        const auto before = Engine::requestGetCount();
        const Outcome o = outcome([&] { return run(engine, Engine::GET, QUrl(server.okUrl()), headers); });
        const auto after = Engine::requestGetCount();
        config.setSslCertificateInfo(oldBundle);
        config.setSslEnableVerifyPeer(oldVerify);

        QCOMPARE(o.kind, kind);
        QCOMPARE(int(after.first - before.first), attempts);
        if (kind == "ok")
            QCOMPARE(o.response.first, QByteArray("ok"));
        else
            QCOMPARE(o.code, 60);
    }

    void responseHeadersFromTheWire()
    {
        m_server.enqueue(ScriptedReply::rawBytes("HTTP/1.1 200 OK\r\n"
                                                 "Content-Length: 2\r\n"
                                                 "X-Meta: a\r\n"
                                                 "x-meta: b\r\n"
                                                 "Location: http://host:8080/a:b\r\n"
                                                 "X-Folded: first\r\n"
                                                 "  second: part\r\n"
                                                 "\r\n"
                                                 "ok"));
        TestEngine engine;
        Headers headers;
        const Engine::Response r = engine.delete_(m_server.url("/raw"), headers);
        QCOMPARE(r.first, QByteArray("ok"));
        QCOMPARE(r.second.value("x-meta"), QByteArray("b"));
        QCOMPARE(r.second.value("location"), QByteArray("http://host:8080/a:b"));
        QCOMPARE(r.second.value("x-folded"), QByteArray("first second: part"));
        QVERIFY(!r.second.contains("second"));
        QVERIFY(!r.second.contains("X-Meta"));
    }

    void parseResponseHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Headers>("expected");
        QTest::newRow("duplicates, last wins") << QByteArray("X-Meta: a\r\nx-meta: b\r\n") << Headers{{"x-meta", "b"}};
        QTest::newRow("colons in the value") << QByteArray("Location: https://h:1/p?a=b:c\r\n")
                                             << Headers{{"location", "https://h:1/p?a=b:c"}};
        QTest::newRow("status and blank lines") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nETag: e\r\n\r\n")
                                                << Headers{{"etag", "e"}};
        QTest::newRow("no name") << QByteArray(": value\r\nno colon here\r\n") << Headers{};
        QTest::newRow("blanks around") << QByteArray("  Content-Type  :   text/plain  \r\n")
                                       << Headers{{"content-type", "text/plain"}};
        QTest::newRow("final block wins") << QByteArray("HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-A: 2\r\n\r\n")
                                          << Headers{{"x-a", "2"}};
        QTest::newRow("folded value") << QByteArray("X-Long: one\r\n two\r\n\tthree\r\n") << Headers{{"x-long", "one two three"}};
        QTest::newRow("folded line with a colon") << QByteArray("X-Url: see\r\n http://a/b\r\n")
                                                  << Headers{{"x-url", "see http://a/b"}};
        // With no header above it, a line with leading blanks is a header of its own.
        QTest::newRow("leading blanks after blank line") << QByteArray("X-A: 1\r\n\r\n stray: x\r\n")
                                                         << Headers{{"x-a", "1"}, {"stray", "x"}};
        QTest::newRow("empty value") << QByteArray("X-Empty:\r\n") << Headers{{"x-empty", ""}};
        QTest::newRow("bare line feeds") << QByteArray("A: 1\nB: 2\n") << Headers{{"a", "1"}, {"b", "2"}};
    }

    void parseResponseHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Headers, expected);
        QCOMPARE(Engine::parseResponseHeaders(bytes), expected);
    }

    void credentialsNeverReachTheLog()
    {
        m_server.setDefaultReply(ScriptedReply(403, "denied")
                                     .header("X-Subject-Token", "SECRET-REPLY-TOKEN")
                                     .header("X-Visible", "shown"));
        TestEngine engine;
        Headers headers{{"Authorization", "AWS4-HMAC-SHA256 Credential=AKIA/x, Signature=SECRET-AUTH"},
                        {"x-auth-token", "SECRET-TOKEN"},
                        {"X-AMZ-SECURITY-TOKEN", "SECRET-SESSION"},
                        {"X-Storage-Pass", "SECRET-PASS"},
                        {"X-Plain", "visible-value"}};
        QUrl url = m_server.url(QStringLiteral("/b/k?X-Amz-Signature=SECRET-SIG&x-amz-credential=SECRET-CRED"
                                               "&sig=SECRET-AZ&temp_url_sig=SECRET-SW&access_token=SECRET-OA"
                                               "&Signature=SECRET-V2&keep=visible-item"));
        url.setUserName(QStringLiteral("user"));
        url.setPassword(QStringLiteral("SECRET-URL-PASSWORD"));
        LogCapture log;
        const Outcome o = outcome([&] { return run(engine, Engine::GET, url, headers); });
        QCOMPARE(o.code, 403);
        const QString text = LogCapture::joined();
        QVERIFY2(!text.contains(QStringLiteral("SECRET")), qPrintable(text.left(4000)));
        // Libcurl's own Basic credentials from the URL are hidden as well.
        QVERIFY(!text.contains(QString::fromLatin1(QByteArray("user:SECRET-URL-PASSWORD").toBase64())));
        QVERIFY(text.contains(QStringLiteral("keep=visible-item")));
        QVERIFY(text.contains(QStringLiteral("visible-value")));
        QVERIFY(text.contains(QStringLiteral("X-Visible: shown")));
        QVERIFY(text.contains(QStringLiteral("Authorization: ***")));
        // The wire still carries them.
        QCOMPARE(m_server.lastRequest().header("x-auth-token"), QByteArray("SECRET-TOKEN"));
    }

    // A caller's stop ends its own request, in its transfer or in a retry pause, with no
    // further attempt; another thread's transfer goes on and the process-wide stop stays
    // down. The stop knows where the request went.
    void callStopEndsItsRequestOnly_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("inPause"); // stopped in the pause after a failed attempt
        QTest::newRow("GET, reply withheld") << Engine::GET << ScriptedReply(200).stall(0) << false;
        QTest::newRow("PUT, reply withheld") << Engine::PUT << ScriptedReply(200).stall(0) << false;
        QTest::newRow("GET, in a retry pause") << Engine::GET << ScriptedReply(200).drop(0) << true;
        QTest::newRow("POST, in a retry pause") << Engine::POST << ScriptedReply(200).drop(0) << true;
    }

    void callStopEndsItsRequestOnly()
    {
        QFETCH(Verb, verb);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, inPause);
        using NRQ::Cloud::Utility::CallStop;
        GlobalConfig& config = GlobalConfig::instance();
        const int oldTimeout = config.timeout();
        // Long stalls and pauses, and a second attempt: only the stop ends the call soon.
        config.setTimeout(20);
        config.setRetryTimeout(20000);
        config.setRetryCount(2);
        const auto restore = qScopeGuard([&config, oldTimeout] {
            config.setTimeout(oldTimeout);
            config.setRetryTimeout(1);
            config.setRetryCount(5);
        });
        ScriptedHttpServer server;
        server.setResponder([reply](const RecordedRequest& request) {
            return request.path() == "/other" ? ScriptedReply(200, "other").delay(3000) : reply;
        });
        const auto mainRequests = [&server] {
            int count = 0;
            for (const RecordedRequest& request : server.requests())
                count += request.path() == "/stopped" ? 1 : 0;
            return count;
        };
        LogCapture log;

        // The other transfer is under way before the stop and answered after it.
        const auto other = std::make_shared<Outcome>();
        QThread* otherThread = QThread::create([other, &server] {
            TestEngine engine;
            Headers headers;
            *other = outcome([&] { return run(engine, Engine::GET, server.url("/other"), headers); });
        });
        otherThread->start();
        QVERIFY(server.waitForRequests(1, 60000));

        const CallStop stop;
        QThread* stopper = QThread::create([stop, inPause, mainRequests] {
            const auto ready = [&] {
                if (!inPause)
                    return mainRequests() > 0;
                for (const LogCapture::Line& line : LogCapture::all()) {
                    if (line.text.contains(QStringLiteral("request timeout:")))
                        return true;
                }
                return false;
            };
            QDeadlineTimer bound(60000);
            while (!ready() && !bound.hasExpired())
                QThread::msleep(5);
            stop.raise();
        });
        stopper->start();
        TestEngine engine;
        Headers headers;
        Outcome o;
        {
            const CallStop::Scope scope(stop);
            o = outcome([&] { return run(engine, verb, server.url("/stopped"), headers, pattern(1000)); });
        }
        stopper->wait();
        delete stopper;
        otherThread->wait();
        delete otherThread;

        QCOMPARE(o.kind, QStringLiteral("Terminated"));
        QCOMPARE(mainRequests(), 1);
        QCOMPARE(other->kind, QStringLiteral("ok"));
        QCOMPARE(other->response.first, QByteArray("other"));
        QVERIFY(!ClientCurl::stopRequested());
        QCOMPARE(stop.lastAddress(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }

    void uploadStopsWhileWaitingForBudget_data()
    {
        QTest::addColumn<Verb>("verb");
        QTest::newRow("PUT") << Engine::PUT;
        QTest::newRow("POST") << Engine::POST;
    }

    void uploadStopsWhileWaitingForBudget()
    {
        QFETCH(Verb, verb);
        using NRQ::Cloud::Utility::Bandwidth;
        NrqTest::FakeClock clock;
        // Time stands still once the first share is spent: only the stop can end the wait.
        clock.onSleep = [&clock](qint64) {
            ClientCurl::terminate();
            return clock.sleeps().size() > 100;
        };
        Bandwidth* bandwidth = Bandwidth::instance();
        bandwidth->setClock(clock.now(), clock.sleeper());
        bandwidth->setNetworkMaxSpeed(16 * 1024);
        bandwidth->refresh();
        struct Restore
        {
            ~Restore()
            {
                Bandwidth::instance()->setNetworkMaxSpeed(0);
                Bandwidth::instance()->setClock({}, {});
                ClientCurl::Terminate.store(false);
            }
        } restore;

        m_server.setDefaultReply(ScriptedReply(200, "stored"));
        TestEngine engine;
        Headers headers;
        const QByteArray data = pattern(256 * 1024, 6);
        const auto before = counters(verb);
        LogCapture log;
        const Outcome o = outcome([&] {
            return verb == Engine::PUT ? engine.put(m_server.url("/limited"), headers, data, QUuid())
                                       : engine.post(m_server.url("/limited"), headers, data, QUuid());
        });
        QCOMPARE(o.kind, QStringLiteral("Terminated"));
        QCOMPARE(int(clock.sleeps().size()), 1);
        QCOMPARE(int(counters(verb).first - before.first), 1);
        QVERIFY(!LogCapture::joined().contains(QStringLiteral("request timeout:")));
        QVERIFY(m_server.lastRequest().body.size() < data.size());
    }

    // Runs last: the process-wide stop cannot be taken back by the library.
    void terminateEndsARunningTransfer()
    {
        m_server.setDefaultReply(ScriptedReply(200, "late").delay(120000));
        TestEngine engine;
        Headers headers;
        // The stop comes once the request is at the server, waiting for its reply.
        const int before = m_server.requestCount();
        QThread* stopper = QThread::create([this, before] {
            m_server.waitForRequests(before + 1, 60000);
            ClientCurl::terminate();
        });
        stopper->start();
        QElapsedTimer timer;
        timer.start();
        const Outcome o = outcome([&] { return run(engine, Engine::GET, m_server.url("/stop"), headers); });
        stopper->wait();
        delete stopper;
        QCOMPARE(o.kind, QStringLiteral("Terminated"));
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(timer.elapsed() < 60000);

        // Later requests end the same way, without a further attempt.
        const Outcome later = outcome([&] { return run(engine, Engine::PUT, m_server.url("/stop"), headers, "x"); });
        QCOMPARE(later.kind, QStringLiteral("Terminated"));
        ClientCurl::Terminate.store(false);
    }

private:
    ScriptedHttpServer m_server;
};

QTEST_GUILESS_MAIN(TestCloudHttpPrivate)
#include "tst_cloudhttpprivate.moc"
