// Swift authentication version 1 on the scripted server (and an https one): which reply
// header gives the token, the token's lifetime, the storage URL, the cache and refusals.

#include "swiftscripted.h"

#include "tlsfixture.h"

#include "Config/globalconfig.h"

#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;
using NrqTest::HeaderList;

// Logs in against a local scripted server and checks what authTokenV1() makes of the reply: the
// token it returns, the expiry and storage URL the frame keeps, and how many requests the server
// saw. A test scripts its replies before it calls the frame, because the login takes them from the
// server's queue. The frame reads its time from m_now, so lifetimes can be compared to the second
// and expiry is tested by moving that member instead of waiting. The last test replaces the
// scripted server with an https one, to see which storage URLs a protected login accepts.
class TestSwiftAuthV1 : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;
    QDateTime m_now = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9), Qt::UTC);

    // The result may be null, so callers check it before use. The clock lambda captures this and
    // reads m_now at call time: a test that changes m_now moves the frame's clock at once, and the
    // probe must not outlive the test object.
    std::unique_ptr<Probe> connection()
    {
        auto probe = open(v1Config(m_server));
        if (probe)
            probe->frame()->setClock([this] { return m_now; });
        return probe;
    }

private slots:
    // Qt Test runs this before each data row too, so request counts start at zero in every row and
    // a clock moved by expiryEndsTheCache() does not leak into the next test.
    void init()
    {
        m_server.reset();
        m_now = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9), Qt::UTC);
    }

    void reply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<qint64>("lifetime"); // seconds; -1: expiry left unset
        QTest::addColumn<QString>("storage");

        // Written without a final slash, while the expected storage URLs end in one. The "storage
        // token" row sends the slash itself and shows that it is not doubled.
        const QByteArray url = "http://127.0.0.1:9/v1/AUTH_a";
        // Both token headers are present and X-Auth-Token wins. Without an expiry header the
        // lifetime is 86400 seconds, so the token ends at 07:08:09 on the next day.
        QTest::newRow("auth token first") << 200 << HeaderList{{"X-Auth-Token", "a"}, {"X-Storage-Token", "s"}, {"X-Storage-Url", url}}
                                          << QByteArray("a") << qint64(86400) << "http://127.0.0.1:9/v1/AUTH_a/";
        QTest::newRow("storage token") << 200 << HeaderList{{"X-Storage-Token", "s"}, {"X-Storage-Url", url + "/"}}
                                       << QByteArray("s") << qint64(86400) << "http://127.0.0.1:9/v1/AUTH_a/";
        QTest::newRow("subject token") << 200 << HeaderList{{"X-Subject-Token", "j"}, {"X-Storage-Url", url}}
                                       << QByteArray("j") << qint64(86400) << "http://127.0.0.1:9/v1/AUTH_a/";
        QTest::newRow("lifetime") << 200 << HeaderList{{"X-Auth-Token", "a"}, {"X-Auth-Token-Expires", "3600"}, {"X-Storage-Url", url}}
                                  << QByteArray("a") << qint64(3600) << "http://127.0.0.1:9/v1/AUTH_a/";
        // A value that is no number counts like a missing header and gives the 86400 seconds
        // again.
        QTest::newRow("unreadable lifetime") << 200 << HeaderList{{"X-Auth-Token", "a"}, {"X-Auth-Token-Expires", "soon"}, {"X-Storage-Url", url}}
                                             << QByteArray("a") << qint64(86400) << "http://127.0.0.1:9/v1/AUTH_a/";
        // A negative number is taken as it stands: the expiry becomes 07:08:04, five seconds
        // before m_now, so the token has already expired when it arrives.
        QTest::newRow("negative lifetime") << 200 << HeaderList{{"X-Auth-Token", "a"}, {"X-Auth-Token-Expires", "-5"}, {"X-Storage-Url", url}}
                                           << QByteArray("a") << qint64(-5) << "http://127.0.0.1:9/v1/AUTH_a/";
        // A 204 follows other rules than a 200: the subject token is preferred to X-Auth-Token,
        // and no expiry is set.
        QTest::newRow("204: subject token first") << 204 << HeaderList{{"X-Auth-Token", "a"}, {"X-Subject-Token", "j"}, {"X-Storage-Url", url}}
                                                  << QByteArray("j") << qint64(-1) << "http://127.0.0.1:9/v1/AUTH_a/";
    }

    void reply()
    {
        QFETCH(int, status);
        QFETCH(HeaderList, headers);
        QFETCH(QByteArray, token);
        QFETCH(qint64, lifetime);
        QFETCH(QString, storage);
        auto probe = connection();
        QVERIFY(probe);
        ScriptedReply answer(status);
        answer.headers = headers;
        m_server.enqueue(answer);
        CloudOpenStackPrivate* frame = probe->frame();
        QCOMPARE(frame->authTokenV1(), token);
        QCOMPARE(frame->storageUrl().toString(), storage);
        // The status must be part of the condition. The -5 row is negative too, but its expiry is
        // a valid time in the past; just the 204 row uses -1 as a marker for "unset".
        if (lifetime < 0 && status == 204)
            QVERIFY(!frame->tokenExpires().isValid());
        else
            QCOMPARE(frame->tokenExpires(), m_now.addSecs(lifetime));

        // The account and key travel as request headers, and a login must not carry a token of an
        // earlier session.
        const NrqTest::RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path(), QByteArray("/auth/v1.0/"));
        QCOMPARE(request.header("X-Auth-User"), QByteArray("acct:user"));
        QCOMPARE(request.header("X-Auth-Key"), QByteArray("key-secret"));
        QVERIFY(!request.hasHeader("X-Auth-Token"));

        // Within its lifetime the token serves without a login; otherwise a new login.
        m_server.enqueue(answer);
        frame->authTokenV1();
        // The count includes the first login. Lifetimes of 3600 and 86400 stay at 1 request, while
        // -5 and the unset expiry of the 204 row lead to a second one.
        QCOMPARE(m_server.requestCount(), lifetime > 0 ? 1 : 2);
    }

    // Pins the exact boundary: 3599 seconds after the login the token is still served from the
    // cache, and at 3600 it is renewed, so a token counts as expired at the very second of its
    // expiry.
    void expiryEndsTheCache()
    {
        auto probe = connection();
        QVERIFY(probe);
        // A default reply answers however many logins are made, so a wrong count shows up in
        // requestCount() and not as an exhausted queue.
        m_server.setDefaultReply(login(m_server));
        probe->frame()->authTokenV1();
        m_now = m_now.addSecs(3599);
        probe->frame()->authTokenV1();
        QCOMPARE(m_server.requestCount(), 1);
        m_now = m_now.addSecs(1);
        // Capturing starts after the first login, so the single expected line belongs to the
        // renewal.
        LogCapture log;
        probe->frame()->authTokenV1();
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(log.matching(QStringLiteral("Refresh OpenStack token")).size(), 1);
    }

    void refused_data()
    {
        QTest::addColumn<HeaderList>("headers");
        QTest::newRow("no storage URL") << HeaderList{{"X-Auth-Token", "a"}};
        QTest::newRow("empty storage URL") << HeaderList{{"X-Auth-Token", "a"}, {"X-Storage-Url", ""}};
        QTest::newRow("no token") << HeaderList{{"X-Storage-Url", "http://h/v1/a"}};
    }

    void refused()
    {
        QFETCH(HeaderList, headers);
        // The two statuses have different token rules, so both are tried. A new probe in each
        // round keeps the first refusal from affecting the second.
        for (const int status : {200, 204}) {
            auto probe = connection();
            QVERIFY(probe);
            ScriptedReply answer(status);
            answer.headers = headers;
            m_server.enqueue(answer);
            const Outcome o = outcome([&] { probe->frame()->authTokenV1(); });
            QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
            QCOMPARE(o.message, QStringLiteral("OpenStack Auth V1, don't init AuthToken or RequestEnpoint, please check config"));
        }
    }

    // Goes through authToken(), the entry that chooses the version, and expects the text of the
    // server's page as the message. One request means that a refused key is not tried again.
    void wrongKey()
    {
        auto probe = connection();
        QVERIFY(probe);
        m_server.enqueue(page(401, "Unauthorized", "bad key"));
        const Outcome o = outcome([&] { probe->frame()->authToken(QString()); });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        QCOMPARE(o.message, QStringLiteral("bad key"));
        QCOMPARE(m_server.requestCount(), 1);
    }

    // The key goes out over plain http only with a warning in the log (never the key).
    void plainHttpLoginIsWarnedAbout()
    {
        auto probe = connection();
        QVERIFY(probe);
        m_server.enqueue(login(m_server));
        LogCapture log;
        probe->frame()->authTokenV1();
        QCOMPARE(log.matching(QStringLiteral("OpenStack: credentials are sent without TLS to 127.0.0.1")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("key-secret")), QStringList());
        QCOMPARE(log.matching(QStringLiteral("tk-1")), QStringList());
    }

    // After a login over https, a storage URL without TLS is refused and forgotten.
    void httpStorageAfterHttpsLoginIsRefused_data()
    {
        QTest::addColumn<QByteArray>("storage");
        QTest::addColumn<bool>("accepted");
        // The login keeps the storage URL without needing an answer from it, so the port in these
        // URLs does not matter; the scheme decides the row.
        QTest::newRow("https storage") << QByteArray("https://127.0.0.1:1/v1/AUTH_a") << true;
        QTest::newRow("http storage") << QByteArray("http://127.0.0.1:1/v1/AUTH_a") << false;
    }

    void httpStorageAfterHttpsLoginIsRefused()
    {
        QFETCH(QByteArray, storage);
        QFETCH(bool, accepted);
        NrqTest::TlsFixture fixture;
        QVERIFY2(fixture.create(), qPrintable(fixture.errorString()));
        NrqTest::TlsServer server;
        QVERIFY2(server.start(fixture.leaf(), NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));
        // The server sends the file as the whole reply, so the file has to hold the status line,
        // the headers and the blank line that ends them.
        QVERIFY(server.addFile(QStringLiteral("auth.http"),
                               "HTTP/1.0 200 OK\r\nX-Auth-Token: tls-token\r\nX-Storage-Url: " + storage
                                   + "\r\nContent-Length: 0\r\n\r\n"));
        // These settings belong to a shared instance. The old values are kept to be put back, and
        // the fixture's own CA has to be set or peer verification would reject the server's
        // certificate.
        NRQ::Core::GlobalConfig& global = NRQ::Core::GlobalConfig::instance();
        const QString oldBundle = global.sslCertificateInfo();
        const bool oldVerify = global.sslEnableVerifyPeer();
        global.setSslCertificateInfo(fixture.ca().certificate);
        global.setSslEnableVerifyPeer(true);

        QVariantMap config = v1Config(m_server);
        config.insert(Config::Endpoint, server.url());
        config.insert(Config::UseSsl, true);
        auto probe = open(config);
        QVERIFY(probe);
        // Points the login at the one file the server was given, in place of the usual
        // authentication path.
        probe->setEndpoint(QUrl(server.url() + QStringLiteral("auth.http")));
        LogCapture log;
        const Outcome o = outcome([&] { probe->frame()->authTokenV1(); });
        // Restored ahead of the result checks, because a failing QCOMPARE or QVERIFY returns from
        // the function at once.
        global.setSslCertificateInfo(oldBundle);
        global.setSslEnableVerifyPeer(oldVerify);

        QVERIFY(log.matching(QStringLiteral("credentials are sent without TLS")).isEmpty());
        if (accepted) {
            QCOMPARE(o.kind, QStringLiteral("none"));
            QCOMPARE(probe->frame()->token(), QByteArray("tls-token"));
        } else {
            QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
            // The reply did carry a token, but a refused storage URL discards it as well, so a
            // later call cannot go on with half a login.
            QVERIFY(probe->frame()->token().isEmpty());
            QVERIFY(probe->frame()->storageUrl().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSwiftAuthV1)
#include "tst_swiftauthv1.moc"
