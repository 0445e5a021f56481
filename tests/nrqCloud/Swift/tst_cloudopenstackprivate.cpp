// The Swift request frame on the scripted server: account settings, request URLs, the one
// repeat after a refused token (with the upload rewound) and nothing repeated otherwise.

#include "swiftscripted.h"

#include <QBuffer>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;

namespace {

// A stream that cannot be rewound once read.
class OneWayDevice : public QIODevice
{
public:
    // Opens itself, so a test can hand it straight to an upload; the bytes come from memory and
    // each can be read only once.
    explicit OneWayDevice(const QByteArray& data)
        : m_data(data)
    {
        open(QIODevice::ReadOnly);
    }
    // Being sequential makes QIODevice refuse seek(), which is what stops a sender from going back
    // to the start of the body.
    bool isSequential() const override { return true; }
    // The base count must be added: QIODevice may already have pulled bytes into its own buffer
    // through readData, which moves m_read on before the reader has seen them. After such a pull
    // of all 10 bytes the first part is 0, yet 10 are still to be read.
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        // Clamped to what is left, so the copy cannot run past the end of m_data; with 4 bytes
        // left and 16 asked for, n is 4, and once everything is read it is 0.
        const qint64 n = qMin<qint64>(size, m_data.size() - m_read);
        memcpy(data, m_data.constData() + m_read, static_cast<size_t>(n));
        m_read += n;
        return n;
    }
    // QIODevice requires this override; -1 reports every write as failed.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    // Counts the bytes handed to QIODevice so far. It only grows, and it must never pass the size
    // of m_data.
    qint64 m_read = 0;
};

} // namespace

// Each test queues the server's replies in the order it expects the requests, runs one call on the
// frame, then checks what the server recorded. A login takes a reply of its own, so it counts in
// every request total.
class TestCloudOpenStackPrivate : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests, so replies and recorded requests would carry over from one to the
    // next without the reset in init().
    ScriptedHttpServer m_server;

    // Sends nothing by itself: the login waits for the first real request, which is why tests can
    // queue its reply after this call. Check the pointer before using it.
    std::unique_ptr<Probe> connection(const QVariantMap& extra = QVariantMap())
    {
        return open(v1Config(m_server, extra));
    }

private slots:
    // QtTest runs this before every test function and every data row, so request counts start from
    // zero each time.
    void init()
    {
        QVERIFY(m_server.isListening());
        m_server.reset();
    }

    // Each row starts from the version 1 account, adds "extra", then takes out "removed".
    // "authType" is the type the frame must report afterwards, also when the configuration is
    // refused; an empty "logLine" means no log text is checked.
    void setConfig_data()
    {
        namespace Key = Config::OpenStack;
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("authType");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("version 1 without AuthType") << QVariantMap() << QStringList() << true << 1 << QString();
        QTest::newRow("no ApiKey") << QVariantMap() << QStringList{Key::ApiKey} << false << 1
                                   << "Init OpenStack cloud, don't set: Username or ApiKey";
        QTest::newRow("no Endpoint") << QVariantMap() << QStringList{Config::Endpoint} << false << 1 << QString();
        QTest::newRow("v2 by tenant id")
            << QVariantMap{{Key::AuthType, 2}, {Key::TenantId, "t"}, {Key::TenantName, "n"}, {Key::Region, "r"}}
            << QStringList() << true << 2 << QString();
        QTest::newRow("v2 without tenant") << QVariantMap{{Key::AuthType, 2}, {Key::Region, "r"}} << QStringList() << false
                                           << 2 << "Init OpenStack cloud: invalid Keystone V2 conig, don't set: TenantName TenantId";
        QTest::newRow("v2 without region") << QVariantMap{{Key::AuthType, 2}, {Key::TenantId, "t"}} << QStringList()
                                           << false << 2 << "invalid Keystone V2 conig, don't set: Region";
        // A present but empty region would leave no storage address.
        QTest::newRow("v2 with empty region") << QVariantMap{{Key::AuthType, 2}, {Key::TenantId, "t"}, {Key::Region, ""}}
                                              << QStringList() << false << 2 << "invalid Keystone V2 conig, don't set: Region";
        QTest::newRow("v3 without domain") << QVariantMap{{Key::AuthType, 3}, {Key::RegionV3, "r"}} << QStringList() << false
                                           << 3 << "invalid Keystone V3 conig, don't set: DomainId DomainName";
        QTest::newRow("v3 with empty region") << QVariantMap{{Key::AuthType, 3}, {Key::DomainId, "d"}, {Key::RegionV3, ""}}
                                              << QStringList() << false << 3 << "invalid Keystone V3 conig, don't set: Region";
        QTest::newRow("v3 scope without project")
            << QVariantMap{{Key::AuthType, 3}, {Key::DomainId, "d"}, {Key::RegionV3, "r"}, {Key::UseScope, true}}
            << QStringList() << false << 3 << "invalid Keystone V3 conig, UseScope, don't set: ProjectId ProjectName";
        QTest::newRow("v3 unscoped needs no project")
            << QVariantMap{{Key::AuthType, 3}, {Key::DomainName, "d"}, {Key::RegionV3, "r"}, {Key::UseScope, false}}
            << QStringList() << true << 3 << QString();
        // The unknown number is refused and not taken over: the frame reports 1, not 4.
        QTest::newRow("version 4") << QVariantMap{{Key::AuthType, 4}} << QStringList() << false << 1
                                   << "Init OpenStack cloud: unknown Keystone version: 4";
    }

    void setConfig()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QStringList, removed);
        QFETCH(bool, accepted);
        QFETCH(int, authType);
        QFETCH(QString, logLine);
        QVariantMap config = v1Config(m_server, extra);
        // Removal comes after the extras are merged, so a key listed here is absent whatever the
        // row added.
        for (const QString& key : removed)
            config.remove(key);
        Probe probe;
        // Has to exist before setConfig() runs, since the lines looked for below are logged during
        // that call.
        LogCapture log;
        QCOMPARE(probe.setConfig(config), accepted);
        // The row without ApiKey leaves the type unchecked. Other refused rows still check it: "v2
        // without region" must fail and yet report 2.
        if (!removed.contains(Config::OpenStack::ApiKey))
            QCOMPARE(int(probe.frame()->authType()), authType);
        if (!logLine.isEmpty())
            QVERIFY2(!log.matching(logLine).isEmpty(), qPrintable(log.all().join(QLatin1Char('\n'))));
        // Holds for accepted rows too: setting a configuration is purely local and does not try
        // the login.
        QCOMPARE(m_server.requestCount(), 0);
    }

    void emptyConfig()
    {
        Probe probe;
        LogCapture log;
        QVERIFY(!probe.setConfig(QVariantMap()));
        QVERIFY(!log.matching(QStringLiteral("Cloud config is empty")).isEmpty());
        // With no configuration taken, the type stays 0, and asking for a token then fails before
        // any login is attempted.
        QCOMPARE(int(probe.frame()->authType()), 0);
        const Outcome o = outcome([&] { probe.frame()->authToken(QString()); });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        QCOMPARE(o.message, QStringLiteral("Don't set AuthType"));
    }

    // Credentials go nowhere unless the whole configuration is usable.
    void checkConfigOfAnIncompleteAccount()
    {
        QVariantMap config = v1Config(m_server);
        config.remove(Config::Endpoint);
        Probe probe;
        const Outcome o = outcome([&] { probe.checkConfig(QString(), config); });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        QCOMPARE(m_server.requestCount(), 0);

        // The same probe is used again, so a refused configuration must not keep it from accepting
        // a good one.
        config = v1Config(m_server);
        // Kept to show that the check leaves the caller's map as it was, adding or changing no
        // key.
        const QVariantMap before = config;
        m_server.enqueue(login(m_server));
        QVERIFY(probe.checkConfig(QString(), config));
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(config, before);
    }

    void endpointScheme_data()
    {
        // A QVariant rather than a bool, because three states matter: an invalid value stands for
        // a missing key, which must give https, unlike an explicit false.
        QTest::addColumn<QVariant>("useSsl");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("no UseSsl") << QVariant() << "https";
        QTest::newRow("UseSsl false") << QVariant(false) << "http";
    }

    void endpointScheme()
    {
        QFETCH(QVariant, useSsl);
        QFETCH(QString, scheme);
        QVariantMap config = v1Config(m_server);
        // Taken out first so that the "no UseSsl" row really tests a missing key, whatever the
        // base configuration holds.
        config.remove(Config::UseSsl);
        if (useSsl.isValid())
            config.insert(Config::UseSsl, useSsl);
        auto probe = open(config);
        QVERIFY(probe);
        QCOMPARE(probe->endpoint().scheme(), scheme);
        QVERIFY(probe->endpoint().toString().endsWith(QLatin1Char('/')));
        QVERIFY(probe->defaultEndpoint().isEmpty());
    }

    void requestUrls_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        // An empty container adds no segment of its own, so the target ends in one slash, not two.
        QTest::newRow("account") << QString() << "/" << QByteArray(Account + "/");
        QTest::newRow("object") << "photos" << "/a/b.jpg" << QByteArray(Account + "/photos/a/b.jpg");
        QTest::newRow("no leading slash") << "photos" << "a.jpg" << QByteArray(Account + "/photos/a.jpg");
        // Dot segments are names here, never resolved: ".." must not leave the container.
        QTest::newRow("dot segments") << "photos" << "/../other/./x" << QByteArray(Account + "/photos/../other/./x");
        QTest::newRow("encoded container") << "a b" << "/x" << QByteArray(Account + "/a%20b/x");
    }

    void requestUrls()
    {
        QFETCH(QString, container);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        auto probe = connection();
        QVERIFY(probe);
        // The order matters: the first request finds no token and logs in, taking this reply, and
        // the HEAD takes the next one. Hence two requests in all.
        m_server.enqueue(login(m_server));
        m_server.enqueue(ScriptedReply(200));
        CloudOpenStackPrivate::Headers headers;
        probe->frame()->head(container, path, QUrlQuery(), headers);
        QCOMPARE(m_server.requestCount(), 2);
        // Compares the raw target as the server received it, so any normalising or decoding of the
        // path on the way would show.
        QCOMPARE(m_server.lastRequest().target, target);
        QCOMPARE(m_server.lastRequest().header("X-Auth-Token"), QByteArray("tk-1"));
        // The caller's map keeps the token.
        QCOMPARE(headers.value("X-Auth-Token"), QByteArray("tk-1"));
    }

    // Unrefused, "a/b" with "/x" would read as object "b/x" in container "a". The name is rejected
    // before the login, so the server sees nothing.
    void containerNamesWithSlashAreRefused()
    {
        auto probe = connection();
        QVERIFY(probe);
        CloudOpenStackPrivate::Headers headers;
        const Outcome o = outcome([&] { probe->frame()->head(QStringLiteral("a/b"), QStringLiteral("/x"), QUrlQuery(), headers); });
        QCOMPARE(o.kind, QStringLiteral("InvalidContainerName"));
        QCOMPARE(m_server.requestCount(), 0);
    }

    // One refusal: a new login and one repeat with the new token.
    void refusedTokenIsRenewedOnce()
    {
        auto probe = connection();
        QVERIFY(probe);
        m_server.enqueue({login(m_server, "tk-1"), page(401, "Unauthorized", "expired"), login(m_server, "tk-2"),
                          ScriptedReply(200, "body")});
        LogCapture log;
        CloudOpenStackPrivate::Headers headers;
        QByteArray body;
        probe->frame()->get(QStringLiteral("c"), QStringLiteral("/o"), QUrlQuery(), headers, body, QUuid());
        QCOMPARE(body, QByteArray("body"));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 4);
        // Requests 0 and 2 are the logins; 1 and 3 are the two attempts at the same GET.
        QCOMPARE(requests.at(1).header("X-Auth-Token"), QByteArray("tk-1"));
        QCOMPARE(requests.at(3).header("X-Auth-Token"), QByteArray("tk-2"));
        QCOMPARE(log.matching(QStringLiteral("OpenStack: token expired")).size(), 1);
    }

    void refusedTwiceEndsTheRequest()
    {
        auto probe = connection();
        QVERIFY(probe);
        m_server.enqueue({login(m_server, "tk-1"), page(401, "Unauthorized", "no"), login(m_server, "tk-2"),
                          page(401, "Unauthorized", "still no")});
        LogCapture log;
        CloudOpenStackPrivate::Headers headers;
        const Outcome o = outcome([&] { probe->frame()->delete_(QStringLiteral("c"), QStringLiteral("/o"), QUrlQuery(), headers); });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        // The text comes from the second refusal; the first one's "no" was used up by the repeat.
        QCOMPARE(o.message, QStringLiteral("still no"));
        QCOMPARE(m_server.requestCount(), 4);
        // One line for each refusal, including the last, which leads to no further login.
        QCOMPARE(log.matching(QStringLiteral("OpenStack: token expired")).size(), 2);
        // The refused tk-2 must not stay behind, or a later request would start with a token
        // already known to be rejected.
        QVERIFY(probe->frame()->token().isEmpty());
    }

    void otherRefusalsAreNotRepeated_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::newRow("403") << 403 << "AccessDenied";
        QTest::newRow("404") << 404 << "NoContent";
        // Status 401 alone does not start a new login: with the title "Other" instead of
        // "Unauthorized" it is reported as a plain operation error.
        QTest::newRow("401 of another title") << 401 << "Operation";
    }

    void otherRefusalsAreNotRepeated()
    {
        QFETCH(int, status);
        QFETCH(QString, kind);
        auto probe = connection();
        QVERIFY(probe);
        const QByteArray title = status == 403 ? "Forbidden" : status == 404 ? "Not Found" : "Other";
        m_server.enqueue({login(m_server), page(status, title, "x")});
        CloudOpenStackPrivate::Headers headers;
        QByteArray body;
        const Outcome o = outcome([&] { probe->frame()->get(QStringLiteral("c"), QStringLiteral("/o"), QUrlQuery(), headers, body, QUuid()); });
        QCOMPARE(o.kind, kind);
        // The login and the one GET; a repeat would have raised the count.
        QCOMPARE(m_server.requestCount(), 2);
    }

    // The repeat sends the whole body again, from where the device stood at the start.
    void repeatRewindsTheUpload()
    {
        auto probe = connection();
        QVERIFY(probe);
        m_server.enqueue({login(m_server, "tk-1"), page(401, "Unauthorized", "expired"), login(m_server, "tk-2"),
                          ScriptedReply(201)});
        auto device = QSharedPointer<QBuffer>::create();
        device->setData("skip-0123456789-tail");
        QVERIFY(device->open(QIODevice::ReadOnly));
        // Starts the upload behind "skip-". With a size of 10 the body is "0123456789", so a
        // rewind to position 0 would send "skip-01234", and ignoring the size would add "-tail".
        device->seek(5);
        CloudOpenStackPrivate::Headers headers;
        probe->frame()->put(QStringLiteral("c"), QStringLiteral("/o"), QUrlQuery(), headers, device, 10, QUuid());
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.at(1).body, QByteArray("0123456789"));
        QCOMPARE(requests.at(3).body, QByteArray("0123456789"));
    }

    // A stream that cannot go back is not sent half: the refusal reaches the caller.
    void oneWayStreamIsNotRepeated()
    {
        auto probe = connection();
        QVERIFY(probe);
        // No second login is queued because none is expected: the device is found unable to go
        // back before a new token is asked for.
        m_server.enqueue({login(m_server, "tk-1"), page(401, "Unauthorized", "expired")});
        QSharedPointer<QIODevice> device(new OneWayDevice("0123456789"));
        CloudOpenStackPrivate::Headers headers;
        const Outcome o = outcome([&] {
            probe->frame()->put(QStringLiteral("c"), QStringLiteral("/o"), QUrlQuery(), headers, device, 10, QUuid());
        });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        QCOMPARE(m_server.requestCount(), 2);
    }
};

// Runs on a QCoreApplication, so the tests need no display. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCloudOpenStackPrivate)
#include "tst_cloudopenstackprivate.moc"
