// The progress messages of whole transfers through the request engine, read
// off the progress channel itself: this program binds the channel in place of
// the consumer and counts every message.

#include "Foundation/Http/clienthttp.h"
#include "Foundation/Http/cloudhttpprivate.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/nn.hpp"

#include "fakeclock.h"
#include "scriptedhttpserver.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QHash>
#include <QtTest>

#include <nanomsg/pipeline.h>

#include <memory>

using NRQ::Cloud::Api::CloudHttp;
using NRQ::Cloud::Utility::Progress;
using NRQ::Cloud::Utility::ProgressReporter;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

using Headers = QMap<QByteArray, QByteArray>;

class Engine : public CloudHttp::CloudHttpPrivate
{
public:
    using CloudHttpPrivate::client;
};

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// A reply whose size is known only once its last chunk has arrived.
QByteArray chunked(const QByteArray& body)
{
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const int chunk = 100 * 1024;
    for (int at = 0; at < body.size(); at += chunk) {
        const QByteArray part = body.mid(at, chunk);
        wire += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return wire + "0\r\n\r\n";
}

struct Tally
{
    int reports = 0;
    qint64 downloaded = 0;
    qint64 uploaded = 0;
};

} // namespace

class TestClientCurlProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        m_pull.reset(new nn::socket(AF_SP, NN_PULL));
        const int buffer = 4 * 1024 * 1024;
        m_pull->setsockopt(NN_SOL_SOCKET, NN_RCVBUF, &buffer, sizeof buffer);
        m_pull->bind(Progress::ADDRESS);
        // Reports sent before the sender is connected are lost: wait for a probe to arrive.
        const QUuid probe = QUuid::createUuid();
        bool connected = false;
        QElapsedTimer waited;
        waited.start();
        while (!connected && waited.elapsed() < 60000) {
            m_reporter.reset(probe);
            connected = !receive(10).isEmpty();
        }
        QVERIFY2(connected, "no probe of the reporter reached the channel within a minute");
        while (!receive(50).isEmpty()) {
        }
    }

    void cleanupTestCase() { m_pull.reset(); }

    void transferSendsFewReportsAndTheExactCount_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("announcedSize");
        QTest::addColumn<int>("size");
        const int large = 3 * 1024 * 1024 + 123;
        // Below a MiB with the clock frozen, only the end of the body or of the transfer sends.
        const int small = 300 * 1024 + 7;
        QTest::newRow("upload, 3 MiB") << true << true << large;
        QTest::newRow("upload, 300 KiB") << true << true << small;
        QTest::newRow("download, 3 MiB") << false << true << large;
        QTest::newRow("download, 300 KiB") << false << true << small;
        // Without a size libcurl never says the body is whole: only the end of the transfer does.
        QTest::newRow("chunked download, 3 MiB") << false << false << large;
        QTest::newRow("chunked download, 300 KiB") << false << false << small;
    }

    void transferSendsFewReportsAndTheExactCount()
    {
        QFETCH(bool, upload);
        QFETCH(bool, announcedSize);
        QFETCH(int, size);
        const QByteArray data = pattern(size);
        NrqTest::FakeClock clock;
        Engine engine;
        // Time stands still: only the MiB rule and the ends of transfers may send.
        engine.client().setProgressClock(clock.now());
        const QUuid id = QUuid::createUuid();
        Headers headers;
        if (upload) {
            m_server.enqueue(ScriptedReply(200, "ok"));
            engine.put(m_server.url(QStringLiteral("/up")), headers, data, id);
            QCOMPARE(m_server.lastRequest().body.size(), data.size());
        } else {
            m_server.enqueue(announcedSize ? ScriptedReply(200, data) : ScriptedReply::rawBytes(chunked(data)));
            QByteArray body;
            engine.get(m_server.url(QStringLiteral("/down")), headers, body, id);
            QCOMPARE(body.size(), data.size());
        }

        const QHash<QUuid, Tally> tallies = drain();
        const Tally transfer = tallies.value(id);
        const Tally global = tallies.value(QUuid());
        QCOMPARE(upload ? transfer.uploaded : transfer.downloaded, qint64(data.size()));
        if (upload)
            QCOMPARE(transfer.downloaded, qint64(2)); // the reply body "ok"
        else
            QCOMPARE(transfer.uploaded, qint64(0));
        QCOMPARE(global.downloaded, transfer.downloaded);
        QCOMPARE(global.uploaded, transfer.uploaded);
        // One report per MiB, the body's end, the reply's end: never one per libcurl chunk.
        QVERIFY2(transfer.reports <= 5, qPrintable(QString::number(transfer.reports)));
        QCOMPARE(global.reports, transfer.reports);
    }

private:
    // Every increment up to a marker sent after the transfers; one thread's
    // messages arrive in the order sent.
    QHash<QUuid, Tally> drain()
    {
        const QUuid marker = QUuid::createUuid();
        m_reporter.reset(marker);
        QHash<QUuid, Tally> tallies;
        for (;;) {
            const QByteArray message = receive(60000);
            if (message.isEmpty()) {
                QTest::qFail("the marker sent after the transfers did not arrive within a minute", __FILE__, __LINE__);
                return tallies;
            }
            QDataStream stream(message);
            qint8 kind = 0;
            QByteArray idText;
            stream >> kind >> idText;
            const QUuid id(QString::fromLatin1(idText));
            if (kind == 6 && id == marker)
                return tallies;
            if (kind != 2)
                continue;
            qint64 downloaded = 0;
            qint64 uploaded = 0;
            stream >> downloaded >> uploaded;
            Tally& tally = tallies[id];
            ++tally.reports;
            tally.downloaded += downloaded;
            tally.uploaded += uploaded;
        }
    }

    QByteArray receive(int timeoutMs)
    {
        nn_pollfd fd{m_pull->fd(), NN_POLLIN, 0};
        if (nn::poll(&fd, 1, timeoutMs) <= 0)
            return QByteArray();
        void* buffer = nullptr;
        const int size = m_pull->recv(&buffer, NN_MSG, NN_DONTWAIT);
        if (size < 0)
            return QByteArray();
        const QByteArray message(static_cast<const char*>(buffer), size);
        nn::freemsg(buffer);
        return message;
    }

    ScriptedHttpServer m_server;
    std::unique_ptr<nn::socket> m_pull;
    ProgressReporter m_reporter;
};

QTEST_GUILESS_MAIN(TestClientCurlProgress)
#include "tst_clientcurlprogress.moc"
