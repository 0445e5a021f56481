// Service-account authorization: the RS256 assertion (checked with Python's
// cryptography), the token's life and renewal, the failures of the key file and of the
// token endpoint, and a token endpoint whose certificate is checked in any case.

#include "googlefixture.h"
#include "tlsfixture.h"

#include <QJsonArray>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;
using NRQ::Cloud::Api::GoogleStorageSettings;
using NRQ::Core::GlobalConfig;

// The tokenEndpointFailures table keeps a ScriptedReply in a column, and QTest stores columns
// through Qt's meta-type system, so the type is declared to it. The macro has to stand at global
// scope, hence the fully qualified name.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// Verifies the assertion with the public key and prints its header and claims.
const char kVerifyJwt[] =
    "import base64, json, sys\n"
    "from cryptography.hazmat.primitives import hashes, serialization\n"
    "from cryptography.hazmat.primitives.asymmetric import padding\n"
    "def b64(s):\n"
    "    return base64.urlsafe_b64decode(s + '=' * (-len(s) % 4))\n"
    "key = serialization.load_pem_public_key(open(sys.argv[1], 'rb').read())\n"
    "header, claims, signature = sys.argv[2].split('.')\n"
    "key.verify(b64(signature), (header + '.' + claims).encode(), padding.PKCS1v15(), hashes.SHA256())\n"
    "print(json.dumps({'header': json.loads(b64(header)), 'claims': json.loads(b64(claims)),\n"
    "                  'types': {k: type(v).__name__ for k, v in json.loads(b64(claims)).items()}}))\n";

// Decodes the middle part of header.claims.signature without checking the signature. Unpadded
// base64url is accepted, and value(1) gives an empty array when there is no second part, so a
// missing assertion ends as an empty object and fails the caller's comparison instead of crashing.
QJsonObject claimsOf(const QByteArray& assertion)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(assertion.split('.').value(1), QByteArray::Base64UrlEncoding))
        .object();
}

const QString Bucket = QString::fromLatin1(GoogleFixture::Bucket);

} // namespace

// Each test connects an account to the fake service of its own GoogleFixture and lets an ordinary
// call such as containers() trigger the authorization. The service files token requests under
// "jwt", apart from storage requests such as "list-buckets", so the counts show when a token was
// fetched and whether storage was reached. Time is moved with setClock() on the private part,
// never by waiting.
class TestGoogleServiceAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
        // tokenEndpointFailures_data reads this value back as the number of token requests
        // expected for a repeated 401.
        GlobalConfig::instance().setRetryCount(3);
    }

    void assertionVerifiedWithPython()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        // Taken before the request, so that the issue time can be bracketed between this second
        // and the one read after the answer.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        connection->containers();

        // value(0) yields an empty call when none was recorded, so a missing token request fails
        // the comparisons below.
        const GoogleFakeService::Call token = fixture.service.calls("jwt").value(0);
        QCOMPARE(token.request.method, QByteArray("POST"));
        QCOMPARE(token.request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(!token.request.hasHeader("Authorization"));
        QCOMPARE(token.form.value("grant_type"), QByteArray("urn:ietf:params:oauth:grant-type:jwt-bearer"));
        // The parsed form hides how the value was written. The raw body shows that the colons
        // travel as %3A and that grant_type comes after the assertion.
        QVERIFY(token.request.body.endsWith("&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer"));
        const QByteArray assertion = token.form.value("assertion");
        // The parts of a JWT carry no base64 padding. The Python script puts it back before
        // decoding: a part of 342 characters gets two '=' signs.
        QVERIFY(!assertion.contains('='));

        QProcess python;
        python.start(GoogleFixture::python(), {QStringLiteral("-c"), QString::fromLatin1(kVerifyJwt),
                                               GoogleFixture::keys().path("public.pem"), QString::fromLatin1(assertion)});
        QVERIFY(python.waitForFinished(30000));
        // verify() raises on a bad signature, which ends Python with a non-zero code and leaves
        // its traceback as the failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonObject verified = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(verified.value("header").toObject(),
                 (QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}}));
        const QJsonObject claims = verified.value("claims").toObject();
        // keys() is sorted, so the list is alphabetical whatever the order in the assertion, and
        // an additional claim fails the comparison.
        QCOMPARE(claims.keys(), (QStringList{"aud", "exp", "iat", "iss", "scope"}));
        QCOMPARE(claims.value("iss").toString(), QLatin1String(GoogleFixture::ServiceAccount));
        // Objects and buckets are read and written; access control is never asked for.
        QCOMPARE(claims.value("scope").toString(), QStringLiteral("https://www.googleapis.com/auth/devstorage.read_write"));
        QCOMPARE(claims.value("aud").toString(), fixture.service.tokenUrl().toString());
        // QJsonValue does not tell an integer from a float here, so the type names come from
        // Python: 1700000000 is "int", 1.7e9 would be "float".
        const QJsonObject types = verified.value("types").toObject();
        QCOMPARE(types.value("iat").toString(), QStringLiteral("int"));
        QCOMPARE(types.value("exp").toString(), QStringLiteral("int"));
        const qint64 issued = claims.value("iat").toVariant().toLongLong();
        QVERIFY(issued >= before && issued <= QDateTime::currentSecsSinceEpoch());
        QCOMPARE(claims.value("exp").toVariant().toLongLong(), issued + 3600);

        const RecordedRequest listed = fixture.service.calls("list-buckets").value(0).request;
        // The token just received is the one the storage request carries.
        QCOMPARE(listed.header("Authorization"), "Bearer " + connection->privatePart()->accessToken());
    }

    void issuedAtInWholeSeconds()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        // The last millisecond of a second: rounding to the nearest would put the issue time one
        // second ahead of the clock, so only cutting off the fraction passes.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() * 1000 + 999, Qt::UTC);
        connection->privatePart()->setClock([now] { return now; });
        connection->containers();
        const QJsonObject claims = claimsOf(fixture.service.calls("jwt").value(0).form.value("assertion"));
        QCOMPARE(claims.value("iat").toVariant().toLongLong(), now.toSecsSinceEpoch());
    }

    void oneTokenForItsLife()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        connection->containers();
        connection->upload(Bucket, QStringLiteral("/a"), {}, "a", QUuid());
        QString marker;
        connection->listing(Bucket, QString(), marker, QString(), 10);
        QCOMPARE(fixture.service.count("jwt"), 1);
        // The token request comes before the first storage request, which cannot be sent without
        // it.
        QCOMPARE(fixture.service.kinds().first(), QByteArray("jwt"));
    }

    // Pins the edge of the renewal margin: a token with exactly 300 seconds left is still used,
    // one with 299 is replaced. The counts include the first token request, so 1 means no renewal
    // and 2 means one.
    void renewalBeforeTheEnd_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("tokenRequests");
        QTest::newRow("301 seconds left") << 301 << 1;
        QTest::newRow("300 seconds left") << 300 << 1;
        QTest::newRow("299 seconds left") << 299 << 2;
    }

    void renewalBeforeTheEnd()
    {
        QFETCH(int, secondsLeft);
        QFETCH(int, tokenRequests);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        CloudGoogleStoragePrivate& part = *connection->privatePart();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // With the clock standing still the expiry can be compared exactly; with a running one it
        // would differ by the milliseconds the request took.
        part.setClock([start] { return start; });
        connection->containers();
        const QDateTime expiry = part.accessTokenExpiry();
        QCOMPARE(expiry, start.addSecs(3600));
        // For 299 seconds left the clock now reads start + 3301 s.
        part.setClock([expiry, secondsLeft] { return expiry.addSecs(-secondsLeft); });
        connection->containers();
        QCOMPARE(fixture.service.count("jwt"), tokenRequests);
    }

    void otherTypesHaveNoServiceToken()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // Asked directly for a service token, an account with keys returns null and contacts
        // nobody.
        QVERIFY(connection->privatePart()->accessTokenServiceAutorization().isNull());
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void currentKeyFilesWorkToo()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig(GoogleFixture::keys().modern()));
        QVERIFY(connection);
        connection->containers();
        // An assertion that could not be signed is not sent, so one token request also shows that
        // the key file was opened.
        QCOMPARE(fixture.service.count("jwt"), 1);
    }

    // The log line separates a file that is not PKCS#12 at all from one that is but does not open.
    // An unset password counts as a wrong one.
    void unusableKeyFile_data()
    {
        QTest::addColumn<QByteArray>("keyFile");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("not PKCS#12") << QByteArray("not a key file") << QByteArray(GoogleKeyFiles::Password)
                                     << "Error reading PKCS#12 file";
        QTest::newRow("other password") << GoogleFixture::keys().legacy() << QByteArray("otherpassw")
                                        << "Error parsing PKCS#12 file";
        QTest::newRow("no password set") << GoogleFixture::keys().legacy() << QByteArray()
                                         << "Error parsing PKCS#12 file";
    }

    void unusableKeyFile()
    {
        QFETCH(QByteArray, keyFile);
        QFETCH(QByteArray, password);
        QFETCH(QString, logLine);
        GoogleFixture fixture;
        // The password belongs to the process-wide settings, not to the account's configuration.
        GoogleStorageSettings::instance().setKeyFilePassword(password);
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig(keyFile));
        // Connecting succeeds even with an unusable key file; the failure appears with the first
        // request that needs a token.
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] { connection->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        // No server answered, so this 403 is made locally.
        QCOMPARE(thrown.code, 403);
        QCOMPARE(GoogleLog::matching(logLine).size(), 1);
        // An assertion without a signature is not sent, and nothing else is.
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    // Only the 401 is repeated, up to the retry count; the other failures end after one request.
    // The last two rows are well-formed answers that are refused for the token's life, and for
    // them the answer's body is not compared.
    void tokenEndpointFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("bodyIsData");
        QTest::addColumn<int>("tokenRequests");
        const int budget = static_cast<int>(GlobalConfig::instance().retryCount());
        QTest::newRow("not JSON") << ScriptedReply(200, "<html>oops</html>") << "illegal value" << true << 1;
        QTest::newRow("refused with a JSON body")
            << GoogleFakeService::json(400, {{"error", "invalid_grant"}})
            << "Unhandled runtime exception, please contact Support" << true << 1;
        QTest::newRow("401, repeated") << ScriptedReply(401, "denied") << "Unknown operation (http) error" << true
                                       << budget;
        QTest::newRow("no expires_in") << GoogleFakeService::json(200, {{"access_token", "ya29.short"}})
                                       << "Error on update session access token!" << false << 1;
        // 299 seconds is below the 300-second renewal margin, so such a token would be due for
        // renewal as soon as it arrived.
        QTest::newRow("too short a life") << GoogleFakeService::json(200, {{"access_token", "t"}, {"expires_in", 299}})
                                             << "Error on update session access token!" << false << 1;
    }

    void tokenEndpointFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        QFETCH(bool, bodyIsData);
        QFETCH(int, tokenRequests);
        GoogleFixture fixture;
        // Ten injected replies outnumber the three attempts, so no repeat gets a good token.
        fixture.service.inject("jwt", reply, 10);
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] { connection->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        QCOMPARE(thrown.message, message);
        // The caller is told not to try again, even after the 401 that was repeated internally.
        QCOMPARE(thrown.retry, false);
        if (bodyIsData)
            QCOMPARE(thrown.data, reply.body);
        QCOMPARE(fixture.service.count("jwt"), tokenRequests);
        QCOMPARE(fixture.service.count("list-buckets"), 0);
    }

    void failedRenewalKeepsTheToken()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        CloudGoogleStoragePrivate& part = *connection->privatePart();
        // 100 seconds left is inside the 300-second margin, so renewal is due although the token
        // has not yet expired.
        const QDateTime due = QDateTime::currentDateTimeUtc().addSecs(100);
        part.setAccessToken("held-token", due);
        fixture.service.inject("jwt", GoogleFakeService::json(400, {{"error", "invalid_grant"}}));
        // The exception itself is covered by tokenEndpointFailures; what matters here is the state
        // it leaves behind.
        thrownBy([&] { connection->containers(); });
        QCOMPARE(part.accessToken(), QByteArray("held-token"));
        QCOMPARE(part.accessTokenExpiry(), due);
        // The next request tries again.
        connection->containers();
        // The refused renewal and the one that followed it.
        QCOMPARE(fixture.service.count("jwt"), 2);
    }

    void credentialsStayOutOfTheLog()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        connection->containers();
        const QByteArray token = connection->privatePart()->accessToken();
        const QByteArray signature = fixture.service.calls("jwt").value(0).form.value("assertion").split('.').value(2);
        // An empty token would make the search of the log meaningless.
        QVERIFY(!token.isEmpty());
        // Proves that the log was being captured, without which the two searches below would pass
        // on an empty list.
        QVERIFY(GoogleLog::lines().size() > 5);
        QCOMPARE(GoogleLog::matching(QString::fromLatin1(token)), QStringList());
        // The first 40 characters are enough to find a signature that was logged cut short.
        QCOMPARE(GoogleLog::matching(QString::fromLatin1(signature.left(40))), QStringList());
    }

    // Credentials go to the token endpoint: its certificate is checked even where the
    // account's storage requests are not.
    void tokenEndpointCertificateIsChecked()
    {
        TlsFixture tls;
        QVERIFY2(tls.create(), qPrintable(tls.errorString()));
        TlsServer server;
        QVERIFY2(server.start(tls.selfSigned()), qPrintable(server.errorString()));

        GoogleFixture fixture;
        // Peer verification is off while the three connections are made and on again before their
        // requests. The key account is still expected to accept the certificate, so the choice in
        // force at connecting is the one that counts for storage.
        GlobalConfig::instance().setSslEnableVerifyPeer(false);
        // Both endpoints lead to the server with the self-signed certificate, so an account meets
        // it whichever of the two it asks for a token.
        GoogleStorageSettings::instance().setTokenEndpoint(QUrl(server.url() + QStringLiteral("oauth2/v4/token")));
        GoogleStorageSettings::instance().setRefreshEndpoint(QUrl(server.url() + QStringLiteral("o/oauth2/token")));
        // Storage requests go to the same server, so the certificate is the same for both kinds of
        // request and only their handling can differ.
        QVariantMap tlsEndpoint{{QStringLiteral("Endpoint"), server.url()}, {QStringLiteral("UseSsl"), true}};

        QVariantMap serviceConfig = fixture.serviceAccountConfig();
        QVariantMap installedConfig = fixture.installedConfig();
        QVariantMap hmacConfig = fixture.hmacConfig();
        for (QVariantMap* config : {&serviceConfig, &installedConfig, &hmacConfig})
            for (auto it = tlsEndpoint.cbegin(); it != tlsEndpoint.cend(); ++it)
                config->insert(it.key(), it.value());
        auto service = GoogleFixture::connect(serviceConfig);
        auto installed = GoogleFixture::connect(installedConfig);
        auto hmac = GoogleFixture::connect(hmacConfig);
        GlobalConfig::instance().setSslEnableVerifyPeer(true);
        QVERIFY(service && installed && hmac);

        QCOMPARE(thrownBy([&] { service->containers(); }).cls, QStringLiteral("Exception::SslProblem"));
        QCOMPARE(thrownBy([&] { installed->containers(); }).cls, QStringLiteral("Exception::SslProblem"));
        // The storage requests of the same accounts keep the choice of the configuration.
        QVERIFY(thrownBy([&] { hmac->containers(); }).cls != QStringLiteral("Exception::SslProblem"));
        // With a token valid for an hour no token request is needed, so the connection that failed
        // above now gets as far as its storage request.
        service->privatePart()->setAccessToken("token", QDateTime::currentDateTimeUtc().addSecs(3600));
        QVERIFY(thrownBy([&] { service->containers(); }).cls != QStringLiteral("Exception::SslProblem"));
    }
};

QTEST_GUILESS_MAIN(TestGoogleServiceAccount)
#include "tst_googleserviceaccount.moc"
