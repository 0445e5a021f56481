// Configuration of the Google connection: the authorization types and their keys, the
// endpoint and its defaults, the slots that do nothing or refuse.

#include "googlefixture.h"

#include "Google/googlestoragesettings.h"

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStorage;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;
using NRQ::Cloud::Api::GoogleStorageSettings;

namespace {

// Configuration without an Endpoint, enough for tests that only call setConfig() and need no
// running service. Entries of extra are inserted last and so replace a base entry with the same
// key.
QVariantMap withBase(const QVariantMap& extra)
{
    QVariantMap config{{QStringLiteral("CloudType"), QStringLiteral("GoogleStorage")},
                       {QStringLiteral("CloudId"), QLatin1String(GoogleFixture::AccountId)}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

} // namespace

// Tests that only look at parsed settings build a bare connection from withBase(); those that need
// key files, a service address or a request count build a GoogleFixture. Stored credentials are
// read through the connection's private part.
class TestCloudGoogleStorage : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip every test function, so a machine without openssl or the
    // Python module gets one message with the reason.
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }
    // Qt Test calls this before each data row too, so the log-line counts below start from zero
    // for every row.
    void init() { GoogleLog::clear(); }

    // authType() is one more than the AuthType entry, as 0 is kept for a connection with no
    // accepted type: AuthType 0 gives 1, 1 gives 2 and 2 gives 3. A refused row therefore expects
    // 0.
    void authorizationTypes_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("authType");
        QTest::addColumn<QString>("logLine"); // empty: no error line at all

        const QString access = QStringLiteral("AccessKey");
        const QString secret = QStringLiteral("SecretKey");
        // Both keys are present, yet without AuthType nothing is assumed; the refusal writes no
        // authorization line.
        QTest::newRow("no AuthType") << withBase({{access, "a"}, {secret, "s"}}) << false << 0 << QString();
        QTest::newRow("keys") << withBase({{"AuthType", 0}, {access, "a"}, {secret, "s"}}) << true << 1 << QString();
        QTest::newRow("empty keys count as present")
            << withBase({{"AuthType", 0}, {access, ""}, {secret, ""}}) << true << 1 << QString();
        QTest::newRow("keys without secret")
            << withBase({{"AuthType", 0}, {access, "a"}}) << false << 0
            << "Autorization type: AccessAndSecretKey, don't set: AccessKey or SecretKey";
        QTest::newRow("service account as text \"1\"")
            << withBase({{"AuthType", "1"}, {"PrivateKey", "AAEC"}, {"ProjectId", "p"}, {"ServiceAccount", "s@x"}})
            << true << 2 << QString();
        QTest::newRow("service account without project")
            << withBase({{"AuthType", 1}, {"PrivateKey", "AAEC"}, {"ServiceAccount", "s@x"}}) << false << 0
            << "Autorization type: ServiceAccount, don't set: PrivateKey or ProjectId or ServiceAccount";
        QTest::newRow("installed application with code")
            << withBase({{"AuthType", 2}, {"InitCode", "c"}, {"ProjectId", "p"}}) << true << 3 << QString();
        // The InitCode key is in the map with an invalid QVariant as its value. The row is
        // accepted, so presence of the key decides, not its content.
        QTest::newRow("installed application with null code")
            << withBase({{"AuthType", 2}, {"InitCode", QVariant()}, {"ProjectId", "p"}}) << true << 3 << QString();
        // Code and token can stand in for each other but not for the project, so two of the three
        // named entries are still too few.
        QTest::newRow("installed application without project")
            << withBase({{"AuthType", 2}, {"InitCode", "c"}, {"RefreshToken", "r"}}) << false << 0
            << "Autorization type: InstalledApplication, don't set: InitCode or ProjectId or RefreshToken";
        QTest::newRow("installed application without code or token")
            << withBase({{"AuthType", 2}, {"ProjectId", "p"}}) << false << 0
            << "Autorization type: InstalledApplication, don't set: InitCode or ProjectId or RefreshToken";
        QTest::newRow("unknown type") << withBase({{"AuthType", 3}, {access, "a"}, {secret, "s"}}) << false << 0
                                      << "Unknown autorization type: 3";
        // Text that is no number converts to 0, which is the access-key type, so the row is
        // accepted with authType() 1.
        QTest::newRow("type that is no number")
            << withBase({{"AuthType", "keys"}, {access, "a"}, {secret, "s"}}) << true << 1 << QString();
    }

    void authorizationTypes()
    {
        QFETCH(QVariantMap, config);
        QFETCH(bool, accepted);
        QFETCH(int, authType);
        QFETCH(QString, logLine);

        auto* part = new CloudGoogleStoragePrivate;
        CloudGoogleStorage connection(part);
        QCOMPARE(connection.setConfig(config), accepted);
        QCOMPARE(part->authType(), authType);
        // The unknown-type line spells the word with a small a and the lines on missing entries
        // with a capital A. Both spellings are searched, and each expected line matches just one
        // of them, which keeps the count below at 1.
        const QStringList errors = GoogleLog::matching(QStringLiteral("autorization type"))
                                   + GoogleLog::matching(QStringLiteral("Autorization type"));
        if (logLine.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().endsWith(logLine), qPrintable(errors.first()));
        }
    }

    void emptyConfigurationIsNotReadFurther()
    {
        CloudGoogleStorage connection;
        QVERIFY(!connection.setConfig(QVariantMap()));
        QCOMPARE(GoogleLog::matching(QStringLiteral("Cloud config is empty")).size(), 1);
        QCOMPARE(connection.privatePart()->authType(), 0);
    }

    void credentialsAreKeptAsBytes()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        const CloudGoogleStoragePrivate& part = *connection->privatePart();
        // The key file's bytes, not its Base64 text.
        QCOMPARE(part.privateKey(), GoogleFixture::keys().legacy());
        QCOMPARE(part.serviceAccount(), QByteArray(GoogleFixture::ServiceAccount));
        QCOMPARE(part.projectId(), QByteArray(GoogleFixture::Project));
        // Neither the factory nor setConfig() fetches a token, so both values are still unset
        // here.
        QVERIFY(part.accessToken().isEmpty());
        QVERIFY(part.accessTokenExpiry().isNull());
    }

    void installedApplicationPrefersAKeptRefreshToken()
    {
        // Once an account keeps the token its code gave, the used code is never sent again.
        auto* part = new CloudGoogleStoragePrivate;
        CloudGoogleStorage connection(part);
        QVERIFY(connection.setConfig(withBase(
            {{"AuthType", 2}, {"InitCode", "code"}, {"RefreshToken", "kept"}, {"ProjectId", "p"}})));
        QCOMPARE(part->initCode(), QByteArray("code"));
        QCOMPARE(part->refreshToken(), QByteArray("kept"));

        auto* tokenOnly = new CloudGoogleStoragePrivate;
        CloudGoogleStorage second(tokenOnly);
        QVERIFY(second.setConfig(withBase({{"AuthType", 2}, {"RefreshToken", "kept"}, {"ProjectId", "p"}})));
        QVERIFY(tokenOnly->initCode().isEmpty());
        QCOMPARE(tokenOnly->refreshToken(), QByteArray("kept"));
    }

    // A second setConfig() replaces the type and fills in the entries of that type, and leaves the
    // rest alone: authType() goes from 1 to 2 while the access key and the token set in between
    // remain.
    void secondConfigurationKeepsOtherTypes()
    {
        auto* part = new CloudGoogleStoragePrivate;
        CloudGoogleStorage connection(part);
        QVERIFY(connection.setConfig(withBase({{"AuthType", 0}, {"AccessKey", "a"}, {"SecretKey", "s"}})));
        part->setAccessToken("token", QDateTime::currentDateTimeUtc().addSecs(600));
        QVERIFY(connection.setConfig(
            withBase({{"AuthType", 1}, {"PrivateKey", "AAEC"}, {"ProjectId", "p"}, {"ServiceAccount", "s@x"}})));
        QCOMPARE(part->authType(), 2);
        QCOMPARE(part->accessKey(), QByteArray("a"));
        // AAEC is Base64 for the bytes 0, 1, 2. The length 3 has to be given because the first
        // byte is zero and QByteArray would otherwise treat it as the end of the string.
        QCOMPARE(part->privateKey(), QByteArray("\x00\x01\x02", 3));
        QCOMPARE(part->accessToken(), QByteArray("token"));
    }

    // UseSsl chooses the scheme, https when it is absent, and the result ends in a slash even if
    // Endpoint has none.
    void endpointAndScheme_data()
    {
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("provider's host, https without UseSsl") << QVariantMap() << "https://storage.googleapis.com/";
        QTest::newRow("UseSsl false") << QVariantMap{{"UseSsl", false}} << "http://storage.googleapis.com/";
        QTest::newRow("own endpoint") << QVariantMap{{"Endpoint", "http://127.0.0.1:4443"}, {"UseSsl", false}}
                                      << "http://127.0.0.1:4443/";
    }

    void endpointAndScheme()
    {
        QFETCH(QVariantMap, extra);
        QFETCH(QString, endpoint);
        QVariantMap config = withBase({{"AuthType", 0}, {"AccessKey", "a"}, {"SecretKey", "s"}});
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            config.insert(it.key(), it.value());
        CloudGoogleStorage connection;
        QVERIFY(connection.setConfig(config));
        QCOMPARE(connection.endpoint().toString(), endpoint);
        // The default has no scheme, so it is written with a leading //; it stays the provider's
        // host even in the row with its own Endpoint.
        QCOMPARE(connection.defaultEndpoint().toString(), QStringLiteral("//storage.googleapis.com"));
    }

    void withoutCloudIdNoConnection()
    {
        QVariantMap config = withBase({{"AuthType", 0}, {"AccessKey", "a"}, {"SecretKey", "s"}});
        config.remove(QStringLiteral("CloudId"));
        QVERIFY(!GoogleFixture::connect(config));
    }

    void providerHostsAreHttpsByDefault()
    {
        // No GoogleFixture here: its constructor would replace these endpoints and the client
        // credentials. reset() removes what an earlier test may have set.
        GoogleStorageSettings& settings = GoogleStorageSettings::instance();
        settings.reset();
        QCOMPARE(settings.tokenEndpoint(), QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v4/token")));
        QCOMPARE(settings.refreshEndpoint(), QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/token")));
        QCOMPARE(settings.tokenInfoEndpoint(), QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v3/tokeninfo")));
        CloudGoogleStorage connection;
        QVERIFY(connection.setConfig(withBase({{"AuthType", 0}, {"AccessKey", "a"}, {"SecretKey", "s"}})));
        QCOMPARE(connection.endpoint().scheme(), QStringLiteral("https"));
        // No credential of the installed application or the key files is built in.
        QVERIFY(settings.clientId().isEmpty());
        QVERIFY(settings.clientSecret().isEmpty());
        QVERIFY(settings.keyFilePassword().isEmpty());
    }

    // The name "bucket" isn't the one the fixture registers, photos-bucket, and still the answer
    // is true, which fits with a request count of 0. The copy in before shows that the map comes
    // back unchanged.
    void checkConfigSendsNothing()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVariantMap config = fixture.hmacConfig();
        const QVariantMap before = config;
        QVERIFY(connection->checkConfig(QStringLiteral("bucket"), config));
        QCOMPARE(config, before);
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    // thrownBy() runs the call and its cls names the exception class. The count of 0 at the end
    // shows that the refusal comes before any request is sent.
    void headerSlotsRefuse()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QCOMPARE(thrownBy([&] { connection->header(QStringLiteral("b"), QStringLiteral("/k")); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        QCOMPARE(thrownBy([&] { connection->setHeader(QStringLiteral("b"), QStringLiteral("/k"), {{"a", "b"}}); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void factoryMakesTheConnection()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QCOMPARE(connection->type(), NRQ::Cloud::TypeGoogleStorage);
        QCOMPARE(connection->id(), QUuid(QString::fromLatin1(GoogleFixture::AccountId)));
        QVERIFY(!connection->supportMultypartThread());
        QCOMPARE(connection->maxDeleteCount(), qint64(0));
    }
};

// Qt Test runs under a QCoreApplication here, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestCloudGoogleStorage)
#include "tst_cloudgooglestorage.moc"
