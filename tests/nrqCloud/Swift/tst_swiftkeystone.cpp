// Keystone versions 2 and 3 on the scripted server: the request documents, the token's
// expiry, the catalogue walk, the region choice and the refusals; nothing of a login is logged.

#include "swiftscripted.h"

#include "tlsfixture.h"

#include "Config/globalconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;
namespace Key = NRQ::Cloud::Config::OpenStack;

namespace {

QByteArray v2Reply(const QByteArray& expires, const QByteArray& endpoints, const QByteArray& token = "v2-token")
{
    return "{\"access\": {\"token\": {\"id\": \"" + token + "\"" + (expires.isNull() ? QByteArray() : ", \"expires\": \"" + expires + "\"")
           + "}, \"serviceCatalog\": [{\"type\": \"compute\", \"endpoints\": [{\"region\": \"r1\", \"publicURL\": \"http://compute/\"}]},"
             "{\"type\": \"object-store\", \"endpoints\": ["
           + endpoints + "]}]}}";
}

// The version 3 counterpart. The body has no token, because version 3 delivers it in the
// X-Subject-Token header, which the caller has to add to the reply. The identity service is the
// decoy here, with a public r1 endpoint.
QByteArray v3Reply(const QByteArray& expires, const QByteArray& endpoints)
{
    return "{\"token\": {" + (expires.isNull() ? QByteArray() : "\"expires_at\": \"" + expires + "\", ")
           + "\"catalog\": [{\"type\": \"identity\", \"endpoints\": [{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://id/\"}]},"
             "{\"type\": \"object-store\", \"endpoints\": ["
           + endpoints + "]}]}}";
}

// A body that is not JSON or has no "auth" gives an empty object, so the caller's comparison fails
// in the ordinary way.
QJsonObject authOf(const NrqTest::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("auth")).toObject();
}

} // namespace

// Runs complete Keystone logins through authToken(): keystone() prepares a probe for the wanted
// version, the test scripts one reply with a catalogue, and the call posts the request document.
// The results are then read from the frame, namely the token, its expiry, the endpoints by region
// and the storage URL of the chosen region. The request itself is read back from the server to
// check the document. One test needs https and starts its own small server process, since the
// scripted server is reached over http.
class TestSwiftKeystone : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;
    // Midnight, so the fallback expiry is easy to recognise as 00:30, and the expiry times of
    // 01:00 and 02:00 in the replies lie in the future.
    QDateTime m_now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

    // Starts from the version 1 settings for the user and key, then sets the endpoint, version and
    // region. These come after extra, so a test cannot choose another endpoint or region through
    // it. The result may be null.
    std::unique_ptr<Probe> keystone(int version, const QVariantMap& extra)
    {
        QVariantMap config = v1Config(m_server, extra);
        config.insert(Config::Endpoint, m_server.url(version == 2 ? QStringLiteral("/v2.0/") : QStringLiteral("/v3/")).toString());
        config.insert(Key::AuthType, version);
        config.insert(Key::Region, QStringLiteral("r1"));
        // A version 2 login needs a tenant. The default name is put in whenever extra has no
        // tenant id, and it replaces a tenant name given alone.
        if (version == 2 && !extra.contains(Key::TenantId))
            config.insert(Key::TenantName, QStringLiteral("tenant"));
        // The default domain is added just when extra names none by id or by name.
        if (version == 3 && !extra.contains(Key::DomainId) && !extra.contains(Key::DomainName))
            config.insert(Key::DomainName, QStringLiteral("Default"));
        auto probe = open(config);
        if (probe)
            probe->frame()->setClock([this] { return m_now; });
        return probe;
    }

private slots:
    void init() { m_server.reset(); }

    void v2Document_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QString>("tenantKey");
        QTest::addColumn<QString>("tenantValue");
        QTest::newRow("tenant name") << QVariantMap() << "tenantName" << "tenant";
        // Both are configured, and the request must hold the id and leave the name out.
        QTest::newRow("id wins over name") << QVariantMap{{Key::TenantId, "tid"}, {Key::TenantName, "tn"}} << "tenantId" << "tid";
    }

    void v2Document()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QString, tenantKey);
        QFETCH(QString, tenantValue);
        auto probe = keystone(2, extra);
        QVERIFY(probe);
        // The expiry is one hour after m_now, and the region is the one keystone() selects.
        m_server.enqueue(ScriptedReply(200, v2Reply("2030-01-01T01:00:00Z", "{\"region\": \"r1\", \"publicURL\": \"http://s/v1/a\"}")));
        QCOMPARE(probe->frame()->authToken(QString()), QByteArray("v2-token"));
        const NrqTest::RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), QByteArray("/v2.0/tokens"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("X-Auth-Token"));
        const QJsonObject auth = authOf(request);
        // QJsonObject returns its keys sorted, so the order here is fixed. Comparing the whole
        // list also proves that the other tenant key was not sent.
        QCOMPARE(auth.keys(), (QStringList{QStringLiteral("passwordCredentials"), tenantKey}));
        QCOMPARE(auth.value(tenantKey).toString(), tenantValue);
        QCOMPARE(auth.value(QStringLiteral("passwordCredentials")).toObject(),
                 (QJsonObject{{QStringLiteral("username"), QStringLiteral("acct:user")},
                              {QStringLiteral("password"), QStringLiteral("key-secret")}}));
        // The catalogue's URL had no final slash; the stored one does.
        QCOMPARE(probe->frame()->storageUrl().toString(), QStringLiteral("http://s/v1/a/"));
        QCOMPARE(probe->frame()->tokenExpires(), QDateTime(QDate(2030, 1, 1), QTime(1, 0), Qt::UTC));
    }

    void v3Document_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QJsonObject>("domain");
        QTest::addColumn<QJsonObject>("scope");
        const QJsonObject byId{{QStringLiteral("id"), QStringLiteral("did")}};
        // A project name alone does not scope the login. UseScope is not set, so the request has
        // to go out without a scope, which the empty object stands for.
        QTest::newRow("domain by name, unscoped") << QVariantMap{{Key::ProjectName, "p"}}
                                                  << QJsonObject{{QStringLiteral("name"), QStringLiteral("Default")}} << QJsonObject();
        // The domain id wins over the domain name, and the same domain object appears twice in the
        // document: under the user and under the project.
        QTest::newRow("domain id under user and project")
            << QVariantMap{{Key::DomainId, "did"}, {Key::DomainName, "dn"}, {Key::UseScope, true}, {Key::ProjectName, "p"}}
            << byId
            << QJsonObject{{QStringLiteral("project"), QJsonObject{{QStringLiteral("domain"), byId}, {QStringLiteral("name"), QStringLiteral("p")}}}};
        // With both a project id and a project name the id is sent alone, but the domain stays
        // beside it.
        QTest::newRow("project id wins")
            << QVariantMap{{Key::DomainId, "did"}, {Key::UseScope, true}, {Key::ProjectId, "pid"}, {Key::ProjectName, "p"}}
            << byId
            << QJsonObject{{QStringLiteral("project"), QJsonObject{{QStringLiteral("domain"), byId}, {QStringLiteral("id"), QStringLiteral("pid")}}}};
    }

    void v3Document()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QJsonObject, domain);
        QFETCH(QJsonObject, scope);
        auto probe = keystone(3, extra);
        QVERIFY(probe);
        // Keystone answers a version 3 login with 201, so success must not be tied to 200. The
        // fraction of the expiry has six digits, as Keystone writes it.
        m_server.enqueue(ScriptedReply(201, v3Reply("2030-01-01T02:00:00.000000Z",
                                                     "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://s/v1/b\"}"))
                             .header("X-Subject-Token", "v3-token"));
        QCOMPARE(probe->frame()->authToken(QString()), QByteArray("v3-token"));
        const NrqTest::RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/v3/auth/tokens"));
        const QJsonObject auth = authOf(request);
        const QJsonObject identity = auth.value(QStringLiteral("identity")).toObject();
        // The whole array is compared, so a second method beside "password" would fail.
        QCOMPARE(identity.value(QStringLiteral("methods")).toArray(), QJsonArray{QStringLiteral("password")});
        const QJsonObject user = identity.value(QStringLiteral("password")).toObject().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("acct:user"));
        QCOMPARE(user.value(QStringLiteral("password")).toString(), QStringLiteral("key-secret"));
        QCOMPARE(user.value(QStringLiteral("domain")).toObject(), domain);
        // An unscoped document must lack the key altogether; an empty "scope" object would fail
        // here.
        QCOMPARE(auth.contains(QStringLiteral("scope")), !scope.isEmpty());
        if (!scope.isEmpty())
            QCOMPARE(auth.value(QStringLiteral("scope")).toObject(), scope);
        QCOMPARE(probe->frame()->tokenExpires(), QDateTime(QDate(2030, 1, 1), QTime(2, 0), Qt::UTC));
        QCOMPARE(probe->frame()->storageUrl().toString(), QStringLiteral("http://s/v1/b/"));
        // Within the token's lifetime nothing is sent.
        probe->frame()->authToken(QString());
        // The second call happens at the same frozen time, two hours before the expiry, so it is
        // answered from the cache.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Times are compared in UTC. In the "offset" row 05:06:07+02:00 becomes 03:06:07; taken
    // without the conversion, the token would be used for two hours after its end.
    void expiry_data()
    {
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("Z") << QByteArray("2030-03-04T05:06:07Z") << QDateTime(QDate(2030, 3, 4), QTime(5, 6, 7), Qt::UTC);
        // An offset is converted: the token ends when Keystone says.
        QTest::newRow("offset") << QByteArray("2030-03-04T05:06:07+02:00") << QDateTime(QDate(2030, 3, 4), QTime(3, 6, 7), Qt::UTC);
        // A time without a zone must not be read as local time. Of the six fraction digits the
        // first three are kept, since QDateTime counts in milliseconds.
        QTest::newRow("no zone read as UTC") << QByteArray("2030-03-04T05:06:07.123456")
                                             << QDateTime(QDate(2030, 3, 4), QTime(5, 6, 7, 123), Qt::UTC);
        // With no usable expiry the token is given 30 minutes from the frame's clock: 00:00
        // becomes 00:30.
        QTest::newRow("missing") << QByteArray() << QDateTime(QDate(2030, 1, 1), QTime(0, 30), Qt::UTC);
        QTest::newRow("unreadable") << QByteArray("tomorrow") << QDateTime(QDate(2030, 1, 1), QTime(0, 30), Qt::UTC);
    }

    void expiry()
    {
        QFETCH(QByteArray, expires);
        QFETCH(QDateTime, expected);
        // Both versions must agree on every row, though the field is called "expires" in one and
        // "expires_at" in the other.
        for (const int version : {2, 3}) {
            auto probe = keystone(version, QVariantMap());
            QVERIFY(probe);
            const QByteArray endpoint = version == 2 ? "{\"region\": \"r1\", \"publicURL\": \"http://s/\"}"
                                                     : "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://s/\"}";
            // The header is what version 3 takes its token from. Version 2 finds its token in the
            // body and does not need it.
            m_server.enqueue(ScriptedReply(200, version == 2 ? v2Reply(expires, endpoint) : v3Reply(expires, endpoint))
                                 .header("X-Subject-Token", "t"));
            // Created anew in each round, so the warning is counted for one version at a time.
            LogCapture log;
            probe->frame()->authToken(QString());
            QCOMPARE(probe->frame()->tokenExpires(), expected);
            // Recognises the fallback rows by their expected time. A new row with a real expiry of
            // 00:30 on that day would be mistaken for one.
            const bool fallback = expected == QDateTime(QDate(2030, 1, 1), QTime(0, 30), Qt::UTC);
            QCOMPARE(log.matching(QStringLiteral("OpenStack token expires is not valid. set default timeout")).size(), fallback ? 1 : 0);
        }
    }

    // The regions column is the complete expected map, so an endpoint that should have been
    // skipped fails the row just as a missing one does.
    void catalogue_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QByteArray>("endpoints");
        QTest::addColumn<QMap<QString, QString>>("regions");
        using Regions = QMap<QString, QString>;
        QTest::newRow("v2 later endpoint of a region wins")
            << 2 << false
            << QByteArray("{\"region\": \"r1\", \"publicURL\": \"http://one\"}, {\"region\": \"r2\", \"publicURL\": \"http://two/\"},"
                          "{\"region\": \"r1\", \"publicURL\": \"http://three\"}")
            << Regions{{"r1", "http://three/"}, {"r2", "http://two/"}};
        // With internal URLs wanted, internalURL comes before privateURL. Region r3 has just a
        // public one: it stays in the map with an empty address, to which the slash is added, and
        // so becomes "/". It does not fall back to the public URL.
        QTest::newRow("v2 internal, private or nothing")
            << 2 << true
            << QByteArray("{\"region\": \"r1\", \"internalURL\": \"http://in\", \"privateURL\": \"http://priv\"},"
                          "{\"region\": \"r2\", \"privateURL\": \"http://priv\"}, {\"region\": \"r3\", \"publicURL\": \"http://pub\"}")
            << Regions{{"r1", "http://in/"}, {"r2", "http://priv/"}, {"r3", "/"}};
        // Version 3 lists one interface per entry. Those of another kind are skipped, so r2, which
        // has an admin endpoint alone, does not appear at all.
        QTest::newRow("v3 public only")
            << 3 << false
            << QByteArray("{\"region\": \"r1\", \"interface\": \"internal\", \"url\": \"http://in\"},"
                          "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://pub\"},"
                          "{\"region\": \"r2\", \"interface\": \"admin\", \"url\": \"http://adm\"}")
            << Regions{{"r1", "http://pub/"}};
        // Here r2 has the right interface but an empty URL and is dropped, unlike r3 in the
        // version 2 row above, which is kept as "/".
        QTest::newRow("v3 internal only")
            << 3 << true
            << QByteArray("{\"region\": \"r1\", \"interface\": \"internal\", \"url\": \"http://in\"},"
                          "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://pub\"},"
                          "{\"region\": \"r2\", \"interface\": \"internal\", \"url\": \"\"}")
            << Regions{{"r1", "http://in/"}};
    }

    void catalogue()
    {
        QFETCH(int, version);
        QFETCH(bool, internal);
        QFETCH(QByteArray, endpoints);
        using Regions = QMap<QString, QString>;
        // The alias is needed for the macro: the comma in QMap<QString, QString> would split it
        // into two arguments.
        QFETCH(Regions, regions);
        auto probe = keystone(version, QVariantMap{{Key::UseInternalUrl, internal}});
        QVERIFY(probe);
        m_server.enqueue(ScriptedReply(200, version == 2 ? v2Reply("2030-01-01T01:00:00Z", endpoints)
                                                         : v3Reply("2030-01-01T01:00:00Z", endpoints))
                             .header("X-Subject-Token", "t"));
        probe->frame()->authToken(QString());
        Regions got;
        // The loop calls regionEndpoints() for both ends, which is valid as long as it returns a
        // reference to the same container and not a copy.
        for (auto it = probe->frame()->regionEndpoints().constBegin(); it != probe->frame()->regionEndpoints().constEnd(); ++it)
            got.insert(it.key(), it.value().toString());
        QCOMPARE(got, regions);
        // The selected region is r1, so its entry in the map must also be the storage URL in use.
        QCOMPARE(probe->frame()->storageUrl().toString(), regions.value(QStringLiteral("r1")));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("subjectToken");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The catalogue has r2 alone while keystone() asks for r1, so the walk succeeds and the
        // choice of region fails.
        const QByteArray r2 = "{\"region\": \"r2\", \"publicURL\": \"http://two\"}";
        const QByteArray r1v3 = "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"http://one\"}";
        QTest::newRow("v2 region not in the catalogue")
            << 2 << v2Reply("2030-01-01T01:00:00Z", r2) << QByteArray() << "InvalidAutorizationAccount"
            << "OpenStack Auth V2 (keystone V2), don't init RequestEnpoint, for selected region: r1";
        // The region is found, but the id in the body is an empty string, which must count as no
        // token.
        QTest::newRow("v2 empty token") << 2 << v2Reply("2030-01-01T01:00:00Z", "{\"region\": \"r1\", \"publicURL\": \"http://one\"}", "")
                                        << QByteArray() << "InvalidAutorizationAccount"
                                        << "OpenStack Auth V2 (keystone V2), don't init AuthToken, please check config";
        // The body is complete and just the header is absent, which is the one place version 3
        // takes its token from.
        QTest::newRow("v3 no subject token") << 3 << v3Reply("2030-01-01T01:00:00Z", r1v3) << QByteArray()
                                             << "InvalidAutorizationAccount"
                                             << "OpenStack Auth V3 (keystone V3), don't init AuthToken or RequestEnpoint, please check config";
        // The marker text in the body lets the test see whether an unreadable login reply is
        // copied into the log.
        QTest::newRow("v2 not JSON") << 2 << QByteArray("<html>token secret-in-body</html>") << QByteArray() << "InvalidData"
                                     << "Invalid data format";
        // Valid JSON, but an array at the top: it is refused with the same error as text that
        // cannot be parsed.
        QTest::newRow("v3 not an object") << 3 << QByteArray("[1]") << QByteArray("t") << "InvalidData" << "Invalid data format";
    }

    void refusals()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, subjectToken);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        auto probe = keystone(version, QVariantMap());
        QVERIFY(probe);
        ScriptedReply reply(200, body);
        // The header is left out when the column is empty, so the "no subject token" row tests a
        // missing header and not an empty one.
        if (!subjectToken.isEmpty())
            reply.header("X-Subject-Token", subjectToken);
        m_server.enqueue(reply);
        LogCapture log;
        const Outcome o = outcome([&] { probe->frame()->authToken(QString()); });
        QCOMPARE(o.kind, kind);
        QCOMPARE(o.message, message);
        QCOMPARE(log.matching(QStringLiteral("secret-in-body")), QStringList());
        // The parse failure itself must be logged, naming the version. This keeps the check above
        // from passing merely because nothing was written.
        if (kind == QLatin1String("InvalidData"))
            QVERIFY(!log.matching(version == 2 ? QStringLiteral("OpenStack Auth V2, error on parce response:")
                                               : QStringLiteral("OpenStack Auth V3, error on parce response:")).isEmpty());
        // A missing region or token never lets a request through.
        QVERIFY(probe->frame()->storageUrl().isEmpty() || probe->frame()->token().isEmpty());
    }

    // Keystone's own refusal of the password reaches the caller with its message.
    void refusedPassword()
    {
        auto probe = keystone(3, QVariantMap());
        QVERIFY(probe);
        // The content type has to be given for the body to be read as JSON, from which the message
        // is taken.
        m_server.enqueue(ScriptedReply(401, "{\"error\":{\"code\":401,\"message\":\"The request you have made requires authentication.\","
                                            "\"title\":\"Unauthorized\"}}")
                             .header("Content-Type", "application/json"));
        const Outcome o = outcome([&] { probe->frame()->authToken(QString()); });
        QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
        QCOMPARE(o.message, QStringLiteral("The request you have made requires authentication."));
        // A refused password is reported after one request and not tried again.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // After a login over https, a catalogue's storage URL without TLS is refused and forgotten.
    void httpCatalogueAfterHttpsLoginIsRefused_data()
    {
        QTest::addColumn<QByteArray>("storage");
        QTest::addColumn<bool>("accepted");
        // The login stores this address without needing an answer from it, so nothing has to
        // listen there. The two rows differ in the scheme alone.
        QTest::newRow("https storage") << QByteArray("https://127.0.0.1:1/v1/AUTH_a") << true;
        QTest::newRow("http storage") << QByteArray("http://127.0.0.1:1/v1/AUTH_a") << false;
    }

    void httpCatalogueAfterHttpsLoginIsRefused()
    {
        QFETCH(QByteArray, storage);
        QFETCH(bool, accepted);
        NrqTest::TlsFixture fixture;
        QVERIFY2(fixture.create(), qPrintable(fixture.errorString()));
        // openssl's test server answers GET only; Keystone's POST gets a small https responder.
        static const char responder[] = R"(
import http.server, ssl, sys
body = sys.argv[3].encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(201)
        self.send_header("X-Subject-Token", "tls-token")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.handle_request()
)";
        QProcess python;
        // The three values after the script become sys.argv[1] to sys.argv[3]: certificate, key
        // and the reply body with the storage URL of this row. The script binds port 0, which lets
        // the system choose a free port, and ends after handling one request.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(responder), fixture.leaf().certificate, fixture.leaf().key,
                      QString::fromLatin1(v3Reply("2030-01-01T01:00:00Z",
                                                  "{\"region\": \"r1\", \"interface\": \"public\", \"url\": \"" + storage + "\"}"))});
        // The script prints its port after the socket is listening, so once this line has arrived
        // the login cannot come too early.
        QVERIFY(python.waitForReadyRead(60000));
        // Text that is no number gives 0, which the next check rejects.
        const int port = python.readLine().trimmed().toInt();
        QVERIFY(port > 0);

        // The settings are shared by the whole process, so the old values are remembered. The
        // fixture's CA is needed for the responder's certificate to pass the verification switched
        // on here.
        NRQ::Core::GlobalConfig& global = NRQ::Core::GlobalConfig::instance();
        const QString oldBundle = global.sslCertificateInfo();
        const bool oldVerify = global.sslEnableVerifyPeer();
        global.setSslCertificateInfo(fixture.ca().certificate);
        global.setSslEnableVerifyPeer(true);
        // Does not use keystone(), because that would set the scripted server as the endpoint. The
        // region is given under the version 3 key here.
        QVariantMap config = v1Config(m_server, {{Key::AuthType, 3}, {Key::DomainId, "d"}, {Key::RegionV3, "r1"}});
        config.insert(Config::Endpoint, QStringLiteral("https://127.0.0.1:%1/v3/").arg(port));
        config.insert(Config::UseSsl, true);
        auto probe = open(config);
        QVERIFY(probe);
        const Outcome o = outcome([&] { probe->frame()->authToken(QString()); });
        // Put back before the outcome is checked, since a failing check leaves the function
        // immediately.
        global.setSslCertificateInfo(oldBundle);
        global.setSslEnableVerifyPeer(oldVerify);
        // The script exits by itself after its single request; the wait gives it time to do so
        // before the QProcess object is destroyed.
        python.waitForFinished(10000);

        if (accepted) {
            QCOMPARE(o.kind, QStringLiteral("none"));
            QCOMPARE(probe->frame()->storageUrl().toString(), QString::fromLatin1(storage) + QLatin1Char('/'));
        } else {
            QCOMPARE(o.kind, QStringLiteral("InvalidAutorizationAccount"));
            // The reply's header did hold "tls-token". Once the storage URL is refused, the token
            // goes too, and neither half of the login remains.
            QVERIFY(probe->frame()->token().isEmpty());
            QVERIFY(probe->frame()->storageUrl().isEmpty());
        }
    }

    // Neither the password nor the token of a login reaches the log, whatever its level.
    void nothingOfALoginIsLogged()
    {
        auto probe = keystone(2, QVariantMap());
        QVERIFY(probe);
        // Version 2 returns its token in the body, so a log line that printed the reply would
        // reveal it.
        m_server.enqueue(ScriptedReply(200, v2Reply("2030-01-01T01:00:00Z", "{\"region\": \"r1\", \"publicURL\": \"http://s/\"}",
                                                    "token-in-body")));
        LogCapture log;
        probe->frame()->authToken(QString());
        // Some log output is required first; on an empty log the two checks that follow would
        // prove nothing.
        QVERIFY(!log.all().isEmpty());
        QCOMPARE(log.matching(QStringLiteral("token-in-body")), QStringList());
        QCOMPARE(log.matching(QStringLiteral("key-secret")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSwiftKeystone)
#include "tst_swiftkeystone.moc"
