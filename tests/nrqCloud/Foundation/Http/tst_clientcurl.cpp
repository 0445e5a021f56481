// test-labels: slow
#include <QtTest>

#include "Config/globalconfig.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/transferstops.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/Utility/bandwidth.h"
#include "Network/proxy.h"

#include "curltestsupport.h"
#include "fakeclock.h"
#include "progresswait.h"
#include "scriptedhttpserver.h"
#include "tlsfixture.h"

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Infos.hpp>
#include <curlpp/Options.hpp>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using NRQ::Cloud::Api::ClientCurl;
using NRQ::Cloud::Utility::Bandwidth;
using NRQ::Core::GlobalConfig;
using NRQ::Core::Network::Proxy;
using NrqTest::performCode;
using NrqTest::PassOnLog;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

long responseCode(curlpp::Easy& easy)
{
    return curlpp::infos::ResponseCode::get(easy);
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Prepares a PUT of the device's content through the throttled upload source.
void prepareUpload(curlpp::Easy& easy, const QUrl& url, QIODevice* source, qint64 size)
{
    using namespace std::placeholders;
    easy.setOpt(curlpp::options::Url(url.toString().toStdString()));
    easy.setOpt(curlpp::options::Upload(true));
    easy.setOpt(curlpp::options::InfileSizeLarge(size));
    easy.setOpt(curlpp::options::ReadFunction(std::bind(&ClientCurl::StreamReadData, source, _1, _2, _3)));
}

// Restores the process-wide settings a test changed, also when it fails half-way.
struct SettingsGuard
{
    ~SettingsGuard()
    {
        GlobalConfig::instance().setTimeout(60);
        Bandwidth::instance()->setNetworkMaxSpeed(0);
        Bandwidth::instance()->setClock({}, {});
        Proxy::instance().set(false, QString(), 0, QString(), QString());
        ClientCurl::Terminate.store(false);
    }
};

// tinyproxy on 127.0.0.1 with a generated configuration, optionally with Basic authentication.
class TinyProxy
{
public:
    ~TinyProxy() { stop(); }

    bool start(const QString& user = QString(), const QString& password = QString())
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (program.isEmpty()) {
            m_error = QStringLiteral("tinyproxy not installed");
            return false;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            const quint16 port = NrqTest::freeLocalPort();
            QString config = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                                            "Allow 127.0.0.1\nLogLevel Error\n")
                                 .arg(port);
            if (!user.isEmpty())
                config += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
            QFile file(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
                m_error = QStringLiteral("cannot write the configuration");
                return false;
            }
            file.close();
            m_process.reset(new QProcess);
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            m_process->start(program, {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
            if (!m_process->waitForStarted(10000)) {
                m_error = m_process->errorString();
                return false;
            }
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 60000 && m_process->state() == QProcess::Running) {
                if (NrqTest::localPortAccepts(port)) {
                    m_port = port;
                    return true;
                }
                QThread::msleep(50);
            }
            m_error = QString::fromLocal8Bit(m_process->readAll());
            stop();
        }
        return false;
    }

    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QScopedPointer<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace

class TestClientCurl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        PassOnLog::install();
        // The limiter is made on the main thread, as in the application.
        QVERIFY(Bandwidth::instance());
        QVERIFY(m_server.isListening());
    }

    void cleanup() { m_server.reset(); }

    void verboseKeepsTextAndHeadersOnly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("text") << int(CURLINFO_TEXT) << QByteArray("  Connected to 127.0.0.1 \r\n")
                              << QByteArray("Connected to 127.0.0.1\n");
        QTest::newRow("header in") << int(CURLINFO_HEADER_IN) << QByteArray("HTTP/1.1 200 OK\r\n")
                                   << QByteArray("HTTP/1.1 200 OK\n");
        QTest::newRow("header out") << int(CURLINFO_HEADER_OUT) << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n\r\n")
                                    << QByteArray("GET / HTTP/1.1\r\nHost: h\n");
        QTest::newRow("data in") << int(CURLINFO_DATA_IN) << QByteArray("body bytes") << QByteArray();
        QTest::newRow("data out") << int(CURLINFO_DATA_OUT) << QByteArray("body bytes") << QByteArray();
        QTest::newRow("tls data in") << int(CURLINFO_SSL_DATA_IN) << QByteArray("\x16\x03\x01", 3) << QByteArray();
        QTest::newRow("tls data out") << int(CURLINFO_SSL_DATA_OUT) << QByteArray("\x16\x03\x01", 3) << QByteArray();
    }

    void verboseKeepsTextAndHeadersOnly()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, written);
        QByteArray trace;
        QBuffer device(&trace);
        QVERIFY(device.open(QIODevice::WriteOnly));
        QCOMPARE(ClientCurl::StreamVerbose(&device, static_cast<curl_infotype>(kind), data.data(), data.size()), 0);
        QCOMPARE(trace, written);
    }

    void sinkReportsWhatTheDeviceTook()
    {
        char data[] = "abcdef";
        QByteArray bytes;
        QBuffer open(&bytes);
        QVERIFY(open.open(QIODevice::WriteOnly));
        QCOMPARE(ClientCurl::StreamCallback(&open, data, 1, 6), size_t(6));
        QCOMPARE(bytes, QByteArray("abcdef"));

        // A refused write must not read as a huge count.
        QBuffer closed;
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
        QCOMPARE(ClientCurl::StreamCallback(&closed, data, 1, 6), size_t(0));
    }

    void sinksReceiveBodyHeadersAndTrace()
    {
        m_server.enqueue(ScriptedReply(200, "payload-7f3a").header("X-Marker", "m1"));
        ClientCurl client;
        QByteArray body, headers, trace;
        QBuffer bodyDevice(&body), headerDevice(&headers), traceDevice(&trace);
        QVERIFY(bodyDevice.open(QIODevice::WriteOnly) && headerDevice.open(QIODevice::WriteOnly)
                && traceDevice.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&bodyDevice, &headerDevice, &traceDevice, QUuid());
        QVERIFY(easy);
        easy->setOpt(curlpp::options::Url(m_server.url(QStringLiteral("/object")).toString().toStdString()));
        QCOMPARE(performCode(*easy), CURLE_OK);
        QCOMPARE(responseCode(*easy), 200L);
        QCOMPARE(body, QByteArray("payload-7f3a"));
        QVERIFY(headers.startsWith("HTTP/1.1 200"));
        QVERIFY(headers.contains("X-Marker: m1\r\n"));
        QVERIFY(trace.contains("GET /object HTTP/1.1"));
        QVERIFY(trace.contains("X-Marker: m1"));
        QVERIFY2(!trace.contains("payload-7f3a"), "the trace must not hold body data");
    }

    void nextItemReusesHandleWithOptionsCleared()
    {
        m_server.enqueue(ScriptedReply(200, "first"));
        ClientCurl client;
        QByteArray body;
        QBuffer bodyDevice(&body);
        QVERIFY(bodyDevice.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> first = client.item(&bodyDevice, nullptr, nullptr, QUuid());
        first->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        QCOMPARE(performCode(*first), CURLE_OK);
        QCOMPARE(body, QByteArray("first"));

        QSharedPointer<curlpp::Easy> second = client.item(&bodyDevice, nullptr, nullptr, QUuid());
        QCOMPARE(second.data(), first.data());
        // The URL of the previous request is gone with the reset.
        QCOMPARE(performCode(*second), CURLE_URL_MALFORMAT);
        QCOMPARE(m_server.requestCount(), 1);
    }

    void refusedBodyWriteEndsTransfer()
    {
        m_server.enqueue(ScriptedReply(200, "cannot be stored"));
        ClientCurl client;
        QByteArray bytes;
        QBuffer readOnly(&bytes);
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&readOnly, nullptr, nullptr, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QIODevice::write")));
        QCOMPARE(performCode(*easy), CURLE_WRITE_ERROR);
    }

    void uploadSendsWholeDevice()
    {
        const QByteArray data = pattern(300 * 1024 + 17);
        QBuffer source;
        source.setData(data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        ClientCurl client;
        QSharedPointer<curlpp::Easy> easy = client.item(nullptr, nullptr, nullptr, QUuid());
        prepareUpload(*easy, m_server.url(QStringLiteral("/put")), &source, data.size());
        QCOMPARE(performCode(*easy), CURLE_OK);
        QCOMPARE(m_server.lastRequest().method, QByteArray("PUT"));
        QVERIFY(m_server.lastRequest().body == data);
    }

    void readSourceWaitsForBudget()
    {
        SettingsGuard guard;
        NrqTest::FakeClock clock;
        Bandwidth::instance()->setClock(clock.now(), clock.sleeper());
        const QByteArray data = pattern(4096);
        QBuffer source;
        source.setData(data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        Bandwidth::instance()->setNetworkMaxSpeed(1024);
        Bandwidth::instance()->refresh();

        QByteArray buffer(16384, '\0');
        QCOMPARE(ClientCurl::StreamReadData(&source, buffer.data(), 1, 16384), size_t(1024));
        QCOMPARE(buffer.left(1024), data.left(1024));
        // Asking for nothing must not wait for a budget.
        QCOMPARE(ClientCurl::StreamReadData(&source, buffer.data(), 1, 0), size_t(0));
        QVERIFY(clock.sleeps().empty());

        // The spent budget makes the reader wait for the next second.
        const qint64 before = clock.milliseconds();
        QCOMPARE(ClientCurl::StreamReadData(&source, buffer.data(), 16384, 1), size_t(1024));
        QCOMPARE(clock.milliseconds() - before, qint64(1000));
        QCOMPARE(buffer.left(1024), data.mid(1024, 1024));
    }

    void throttledUploadKeepsToLimit()
    {
        // The rate is measured in simulated time; bench_bandwidth measures it on the wall clock.
        SettingsGuard guard;
        NrqTest::FakeClock clock;
        Bandwidth::instance()->setClock(clock.now(), clock.sleeper());
        const qint64 limit = 100 * 1024;
        const QByteArray data = pattern(300 * 1024);
        Bandwidth::instance()->setNetworkMaxSpeed(limit);
        // Start with the budget spent, so that every byte is earned by the clock.
        Bandwidth::instance()->refresh();
        Bandwidth::instance()->networkAllowed(std::numeric_limits<qint64>::max());

        std::atomic<bool> done{false};
        CURLcode code = CURLE_OK;
        qint64 simulatedMs = 0;
        const QUrl url = m_server.url(QStringLiteral("/throttled"));
        // A worker without an event loop, as in the operation engine.
        std::thread worker([&]() {
            QBuffer source;
            source.setData(data);
            source.open(QIODevice::ReadOnly);
            ClientCurl client;
            QSharedPointer<curlpp::Easy> easy = client.item(nullptr, nullptr, nullptr, QUuid());
            prepareUpload(*easy, url, &source, data.size());
            const qint64 start = clock.milliseconds();
            code = performCode(*easy);
            simulatedMs = clock.milliseconds() - start;
            done = true;
        });
        QElapsedTimer guardTimer;
        guardTimer.start();
        while (!done && guardTimer.elapsed() < 120000)
            QTest::qWait(20);
        worker.join();

        QCOMPARE(code, CURLE_OK);
        QVERIFY(m_server.lastRequest().body == data);
        const double rate = data.size() / (simulatedMs / 1000.0);
        QVERIFY2(rate >= limit * 0.98 && rate <= limit * 1.02,
                 qPrintable(QStringLiteral("%1 B/s in %2 simulated ms").arg(rate).arg(simulatedMs)));
    }

    void stopEndsTheWaitForBudget_data()
    {
        QTest::addColumn<bool>("stopBefore");
        QTest::newRow("stop while waiting") << false;
        QTest::newRow("stop before the read") << true;
    }

    void stopEndsTheWaitForBudget()
    {
        QFETCH(bool, stopBefore);
        SettingsGuard guard;
        NrqTest::FakeClock clock;
        // Time stands still: only the stop can end the wait.
        clock.onSleep = [&clock](qint64) {
            ClientCurl::terminate();
            return clock.sleeps().size() > 100;
        };
        Bandwidth::instance()->setClock(clock.now(), clock.sleeper());
        Bandwidth::instance()->setNetworkMaxSpeed(1024);
        Bandwidth::instance()->refresh();
        Bandwidth::instance()->networkAllowed(1024);
        if (stopBefore)
            ClientCurl::terminate();

        QBuffer source;
        source.setData(pattern(4096));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray buffer(16384, '\0');
        QCOMPARE(ClientCurl::StreamReadData(&source, buffer.data(), 1, 16384), size_t(CURL_READFUNC_ABORT));
        QCOMPARE(int(clock.sleeps().size()), stopBefore ? 0 : 1);
        QCOMPARE(source.pos(), qint64(0));
    }

    void cancelAbortsABodyNotYetSentWhole_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<double>("uploadTotal");
        QTest::addColumn<double>("uploadNow");
        QTest::addColumn<int>("expected");
        QTest::newRow("body part-way") << true << 1000.0 << 400.0 << 42;
        QTest::newRow("body not yet begun") << true << 1000.0 << 0.0 << 42;
        QTest::newRow("body sent whole: its answer decides") << true << 1000.0 << 1000.0 << 0;
        QTest::newRow("no body") << true << 0.0 << 0.0 << 0;
        QTest::newRow("another transfer cancelled") << false << 1000.0 << 400.0 << 0;
    }

    void cancelAbortsABodyNotYetSentWhole()
    {
        QFETCH(bool, cancelled);
        QFETCH(double, uploadTotal);
        QFETCH(double, uploadNow);
        QFETCH(int, expected);
        const QUuid transfer = QUuid::createUuid();
        NRQ::Cloud::Utility::TransferStops::stop(cancelled ? transfer : QUuid::createUuid());
        ClientCurl client;
        client.item(nullptr, nullptr, nullptr, transfer);
        QCOMPARE(ClientCurl::ProgressFunction(&client, transfer, 0, 0, uploadTotal, uploadNow), expected);

        // Its body source gives nothing more once it is cancelled.
        QBuffer source;
        source.setData(pattern(4096));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray buffer(16384, '\0');
        const size_t read = ClientCurl::StreamReadDataFor(&source, buffer.data(), 1, 16384, transfer);
        QCOMPARE(read, cancelled ? size_t(CURL_READFUNC_ABORT) : size_t(4096));
    }

    void stopEndsAThrottledUpload()
    {
        SettingsGuard guard;
        NrqTest::FakeClock clock;
        clock.onSleep = [&clock](qint64) {
            // The first second's budget goes out; the stop comes while the upload waits for the next.
            if (clock.sleeps().size() == 3)
                ClientCurl::terminate();
            return clock.sleeps().size() < 3 || clock.sleeps().size() > 100;
        };
        Bandwidth::instance()->setClock(clock.now(), clock.sleeper());
        Bandwidth::instance()->setNetworkMaxSpeed(20 * 1024);
        Bandwidth::instance()->refresh();
        const QByteArray data = pattern(200 * 1024);

        CURLcode code = CURLE_OK;
        const QUrl url = m_server.url(QStringLiteral("/stopped"));
        std::thread worker([&]() {
            QBuffer source;
            source.setData(data);
            source.open(QIODevice::ReadOnly);
            ClientCurl client;
            QSharedPointer<curlpp::Easy> easy = client.item(nullptr, nullptr, nullptr, QUuid());
            prepareUpload(*easy, url, &source, data.size());
            easy->setOpt(curlpp::options::Timeout(30L));
            code = performCode(*easy);
        });
        worker.join();
        QCOMPARE(code, CURLE_ABORTED_BY_CALLBACK);
        QCOMPARE(int(clock.sleeps().size()), 3);
    }

    void progressReachesReporter()
    {
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(progress);
        NRQ::Cloud::Utility::ProgressReporter reporter;
        const QUuid uploadId = QUuid::createUuid();
        const QUuid downloadId = QUuid::createUuid();
        const QByteArray data = pattern(150 * 1024);

        // A registration sent before the channel is up is lost: repeat until it shows.
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, uploadId, QStringLiteral("curl-up"), data.size(), true));
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, downloadId, QStringLiteral("curl-down"), data.size(), false));

        ClientCurl client;
        QBuffer source;
        source.setData(data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(nullptr, nullptr, nullptr, uploadId);
        prepareUpload(*easy, m_server.url(QStringLiteral("/up")), &source, data.size());
        QCOMPARE(performCode(*easy), CURLE_OK);

        m_server.enqueue(ScriptedReply(200, data));
        QByteArray received;
        QBuffer sink(&received);
        QVERIFY(sink.open(QIODevice::WriteOnly));
        easy = client.item(&sink, nullptr, nullptr, downloadId);
        easy->setOpt(curlpp::options::Url(m_server.url(QStringLiteral("/down")).toString().toStdString()));
        QCOMPARE(performCode(*easy), CURLE_OK);
        QCOMPARE(received.size(), data.size());

        QVERIFY(NrqTest::waitForProgressCount(*progress, QStringLiteral("curl-up"), data.size()));
        QVERIFY(NrqTest::waitForProgressCount(*progress, QStringLiteral("curl-down"), data.size()));
    }

    void quietTransferAbortsAfterTimeout_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<int>("expected");
        QTest::newRow("answer within the time-out") << 1000 << false << int(CURLE_OK);
        QTest::newRow("no answer") << 0 << true << int(CURLE_ABORTED_BY_CALLBACK);
    }

    void quietTransferAbortsAfterTimeout()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, stall);
        QFETCH(int, expected);
        SettingsGuard guard;
        GlobalConfig::instance().setTimeout(2);
        ScriptedReply reply(200, "late");
        reply.delay(delayMs);
        if (stall)
            reply.stall(0);
        m_server.enqueue(reply);
        PassOnLog::clear();

        ClientCurl client;
        QByteArray body;
        QBuffer sink(&body);
        QVERIFY(sink.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&sink, nullptr, nullptr, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        // A safety net far above the time-out under test.
        easy->setOpt(curlpp::options::Timeout(30L));
        QCOMPARE(int(performCode(*easy)), expected);
        const bool warned =
            PassOnLog::lines().join(QLatin1Char('\n')).contains(QStringLiteral("Operation too slow. Less than 0 bytes transferred the last 2 seconds"));
        QCOMPARE(warned, stall);
        if (!stall)
            QCOMPARE(body, QByteArray("late"));
    }

    void proxyOptions_data()
    {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("useProxy");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("open proxy") << QString() << QString() << QString() << QString() << true << true << true;
        QTest::newRow("credentials accepted") << "alice" << "s3cret-pw" << "alice" << "s3cret-pw" << true << true
                                              << true;
        QTest::newRow("wrong password") << "alice" << "s3cret-pw" << "alice" << "wrong-pw" << true << false << true;
        QTest::newRow("user without password sends none")
            << "alice" << "s3cret-pw" << "alice" << QString() << true << false << true;
        QTest::newRow("proxy switched off for the client")
            << "alice" << "s3cret-pw" << "alice" << "s3cret-pw" << false << true << false;
    }

    void proxyOptions()
    {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, useProxy);
        QFETCH(bool, accepted);
        QFETCH(bool, throughProxy);
        SettingsGuard guard;
        TinyProxy proxy;
        if (!proxy.start(proxyUser, proxyPassword))
            QFAIL(qPrintable(QStringLiteral("tinyproxy did not start: %1").arg(proxy.errorString())));
        Proxy::instance().set(true, QStringLiteral("127.0.0.1"), proxy.port(), user, password);
        m_server.setDefaultReply(ScriptedReply(200, "behind"));
        PassOnLog::clear();

        ClientCurl client;
        QVERIFY(client.useProxy());
        client.setUseProxy(useProxy);
        QCOMPARE(client.useProxy(), useProxy);
        QByteArray body, trace;
        QBuffer sink(&body), traceDevice(&trace);
        QVERIFY(sink.open(QIODevice::WriteOnly) && traceDevice.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&sink, nullptr, &traceDevice, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url(QStringLiteral("/via")).toString().toStdString()));
        QCOMPARE(performCode(*easy), CURLE_OK);
        const long status = responseCode(*easy);
        if (accepted) {
            QCOMPARE(status, 200L);
            QCOMPARE(body, QByteArray("behind"));
            QCOMPARE(m_server.lastRequest().header("Via").contains("tinyproxy"), throughProxy);
        } else {
            // tinyproxy answers 407 without credentials and 401 to wrong ones.
            QVERIFY2(status == 407 || status == 401, qPrintable(QString::number(status)));
            QCOMPARE(m_server.requestCount(), 0);
        }
        if (password.isEmpty())
            QVERIFY(!trace.contains("Proxy-Authorization"));
        if (!proxyPassword.isEmpty())
            QVERIFY(!PassOnLog::lines().join(QLatin1Char('\n')).contains(proxyPassword));
    }

    // Runs last: the stop is process-wide and is never lifted.
    void terminateEndsRunningAndLaterTransfers()
    {
        m_server.enqueue(ScriptedReply(200, "never").stall(0));
        ClientCurl client;
        QByteArray body;
        QBuffer sink(&body);
        QVERIFY(sink.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&sink, nullptr, nullptr, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        easy->setOpt(curlpp::options::Timeout(240L));
        QVERIFY(!ClientCurl::Terminate.load());
        // The stop comes once the request is at the server, waiting for a reply that stalls.
        std::thread stopper([this]() {
            m_server.waitForRequests(1, 120000);
            ClientCurl::terminate();
        });
        const CURLcode running = performCode(*easy);
        stopper.join();
        QCOMPARE(running, CURLE_ABORTED_BY_CALLBACK);
        QVERIFY(ClientCurl::Terminate.load());

        m_server.enqueue(ScriptedReply(200, "after stop"));
        easy = client.item(&sink, nullptr, nullptr, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        QCOMPARE(performCode(*easy), CURLE_ABORTED_BY_CALLBACK);
        QVERIFY(!body.contains("after stop"));
    }

private:
    ScriptedHttpServer m_server;
};

QTEST_GUILESS_MAIN(TestClientCurl)
#include "tst_clientcurl.moc"
