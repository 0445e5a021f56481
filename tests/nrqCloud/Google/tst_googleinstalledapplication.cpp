// Installed-application authorization: the one-time code is exchanged once per account
// and the refresh token handed back and shared, access tokens are refreshed and checked
// before use, form values are percent-encoded, and the failures of each step.

#include "googlefixture.h"

#include <QThread>

#include <memory>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;
using NRQ::Cloud::Api::GoogleRefreshTokens;
using NRQ::Core::GlobalConfig;

// QFETCH and addColumn can carry a ScriptedReply in a data table only once it is a known metatype.
// The macro specializes a Qt template, so it must stand at global scope, before the first use in
// failures_data().
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// The names of a form body in the order they were sent.
QByteArrayList formNames(const QByteArray& body)
{
    // The result keeps order and duplicates, which a lookup by name would hide. A body
    // "code=a%2Fb&client_id=7" gives "code", "client_id". Splitting before any decoding is correct
    // because a "&" or "=" inside a value arrives percent-encoded.
    QByteArrayList names;
    for (const QByteArray& item : body.split('&'))
        names << item.left(item.indexOf('='));
    return names;
}

} // namespace

// Each test builds its own GoogleFixture, connects with a configuration from it and calls
// containers(), the request that makes the connection obtain its tokens. The assertions then read
// what the fake service recorded: the kinds of calls in order, their forms and their headers.
// Refresh tokens are also shared process-wide through GoogleRefreshTokens, so a test that stands
// for a restart has to clear them itself.
class TestGoogleInstalledApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The process setup has to succeed before a fixture is built, and its error text becomes
        // the failure message.
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
        // The row "exchange: 401, repeated" depends on this number: it expects exactly three
        // "code" requests before the connection gives up.
        GlobalConfig::instance().setRetryCount(3);
    }

    void codeExchangedThenRefreshedAndChecked()
    {
        GoogleFixture fixture;
        const QVariantMap config = fixture.installedConfig();
        // The code is read back from the configuration so that both its raw and its encoded form
        // can be compared with what was sent.
        const QByteArray code = config.value("InitCode").toByteArray();
        auto connection = GoogleFixture::connect(config);
        QVERIFY(connection);
        connection->containers();
        // The order is the contract: the code buys a refresh token, that buys an access token, the
        // access token is checked, and only then does the listing go out.
        QCOMPARE(fixture.service.kinds(), (QByteArrayList{"code", "refresh", "tokeninfo", "list-buckets"}));

        // value(0) gives an empty call when none was recorded, so a missing request fails a
        // comparison below instead of reading past the list.
        const GoogleFakeService::Call exchange = fixture.service.calls("code").value(0);
        QCOMPARE(formNames(exchange.request.body),
                 (QByteArrayList{"code", "client_id", "client_secret", "redirect_uri", "grant_type"}));
        // Values are form-encoded: a "+" or "/" of a code or a secret reaches the service as it is.
        QVERIFY2(exchange.request.body.startsWith("code=" + code.toPercentEncoding() + '&'),
                 exchange.request.body.constData());
        // The form holds decoded values. Together with the check of the raw body above, this shows
        // that the code was encoded exactly once.
        QCOMPARE(exchange.form.value("code"), code);
        QCOMPARE(exchange.form.value("client_secret"), QByteArray(GoogleFixture::ClientSecret));
        QCOMPARE(exchange.form.value("grant_type"), QByteArray("authorization_code"));
        // The client proves itself with the id and secret in the form, as no access token exists
        // yet at this step.
        QVERIFY(!exchange.request.hasHeader("Authorization"));

        const GoogleFakeService::Call refresh = fixture.service.calls("refresh").value(0);
        QCOMPARE(formNames(refresh.request.body),
                 (QByteArrayList{"client_id", "client_secret", "refresh_token", "grant_type"}));
        // This links the two steps: the token sent here has to be the one the connection kept from
        // the exchange.
        QCOMPARE(refresh.form.value("refresh_token"), connection->privatePart()->refreshToken());

        // The new token is checked with the token in the body, never in a URL.
        const GoogleFakeService::Call check = fixture.service.calls("tokeninfo").value(0);
        QCOMPARE(check.request.target, QByteArray("/oauth2/v3/tokeninfo"));
        QCOMPARE(check.form.keys(), QByteArrayList{"access_token"});
        QCOMPARE(check.form.value("access_token"), connection->privatePart()->accessToken());

        const RecordedRequest listed = fixture.service.calls("list-buckets").value(0).request;
        QCOMPARE(listed.header("Authorization"), "Bearer " + connection->privatePart()->accessToken());
        QCOMPARE(listed.header("x-goog-project-id"), QByteArray(GoogleFixture::Project));

        // A second listing within the life of the access token must reuse it, so the number of
        // refreshes stays at one.
        connection->containers();
        QCOMPARE(fixture.service.count("refresh"), 1);
    }

    void codeIsExchangedOncePerAccount()
    {
        GoogleFixture fixture;
        QList<QPair<QUuid, QByteArray>> handedBack;
        // The observer is how a new refresh token gets out of the connection to be saved with the
        // account. Collecting the calls in a list shows both what was handed back and how often.
        GoogleRefreshTokens::instance().setObserver(
            [&handedBack](const QUuid& account, const QByteArray& token) { handedBack.append({account, token}); });
        const QVariantMap config = fixture.installedConfig();
        // Both connections use the same account id and the same code, which is what lets the
        // second one find the token of the first.
        auto first = GoogleFixture::connect(config);
        QVERIFY(first);
        first->containers();
        // The engine's next worker thread makes its own connection from the same configuration.
        auto second = GoogleFixture::connect(config);
        QVERIFY(second);
        second->containers();
        QCOMPARE(fixture.service.count("code"), 1);
        // Only the refresh token is shared. Each connection gets its own access token, hence two
        // refreshes for one exchange.
        QCOMPARE(fixture.service.count("refresh"), 2);
        QCOMPARE(second->privatePart()->refreshToken(), first->privatePart()->refreshToken());
        // Finding a shared token is not news for the account, so the second connection must not
        // trigger the observer again.
        QCOMPARE(handedBack.size(), 1);
        QCOMPARE(handedBack.first().first, QUuid(QString::fromLatin1(GoogleFixture::AccountId)));
        QCOMPARE(handedBack.first().second, first->privatePart()->refreshToken());

        // After a restart the account holds the token handed back (and still the used code).
        GoogleRefreshTokens::instance().clear();
        // Clearing the shared tokens leaves the configuration as the only source. It keeps the
        // used code beside the refresh token, so the count of one below shows that the refresh
        // token takes precedence.
        QVariantMap kept = config;
        kept.insert(QStringLiteral("RefreshToken"), QString::fromLatin1(handedBack.first().second));
        auto restarted = GoogleFixture::connect(kept);
        QVERIFY(restarted);
        restarted->containers();
        QCOMPARE(fixture.service.count("code"), 1);
        QVERIFY(fixture.service.refusals().isEmpty());
    }

    void concurrentConnectionsExchangeOnce()
    {
        GoogleFixture fixture;
        const QVariantMap config = fixture.installedConfig();
        // The threads' own: one that outlives a failed wait below counts into nothing freed.
        const auto good = std::make_shared<QAtomicInt>();
        QList<QThread*> threads;
        for (int i = 0; i < 4; ++i) {
            // The configuration is captured by value and the connection is made inside the thread,
            // so the threads share no connection object, only the process-wide tokens.
            threads << QThread::create([good, config] {
                auto connection = GoogleFixture::connect(config);
                try {
                    connection->containers();
                    good->fetchAndAddOrdered(1);
                } catch (const NRQ::Cloud::Api::Exception::Base&) {
                }
            });
        }
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            // A QThread may be deleted only after it has finished, so the wait comes first. A
            // timeout leaves the test here with the thread undeleted.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        // All four must succeed on a single exchange: three threads have to get the token of the
        // fourth instead of sending the code themselves or failing.
        QCOMPARE(good->loadAcquire(), 4);
        QCOMPARE(fixture.service.count("code"), 1);
    }

    void configuredRefreshTokenNeedsNoCode()
    {
        GoogleFixture fixture;
        // The service is told of this token in advance, since no exchange will issue it in this
        // test.
        fixture.service.addRefreshToken("1//kept-token");
        auto connection = GoogleFixture::connect(fixture.installedConfig("1//kept-token"));
        QVERIFY(connection);
        connection->containers();
        // The chain starts one step later than with a code: there is no "code" call, but the new
        // access token is still checked before the listing.
        QCOMPARE(fixture.service.kinds(), (QByteArrayList{"refresh", "tokeninfo", "list-buckets"}));
        QCOMPARE(fixture.service.calls("refresh").value(0).form.value("refresh_token"), QByteArray("1//kept-token"));
    }

    void renewalBeforeTheEnd_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("refreshes");
        // The rows sit around the limit. With 301 or exactly 300 seconds left the token is still
        // used, so the only refresh is the first one. With 299 left it is renewed and the count
        // becomes 2.
        QTest::newRow("301 seconds left") << 301 << 1;
        QTest::newRow("300 seconds left") << 300 << 1;
        QTest::newRow("299 seconds left") << 299 << 2;
    }

    void renewalBeforeTheEnd()
    {
        QFETCH(int, secondsLeft);
        QFETCH(int, refreshes);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        CloudGoogleStoragePrivate& part = *connection->privatePart();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The clock is stopped before the first request, so the expiry is worked out from a fixed
        // time and the test does not depend on how long it runs.
        part.setClock([start] { return start; });
        connection->containers();
        // The expiry is known only after the first refresh, so it is read here and not earlier.
        const QDateTime expiry = part.accessTokenExpiry();
        // The clock now stands the given number of seconds before the expiry. For 299 that is one
        // second inside the renewal margin.
        part.setClock([expiry, secondsLeft] { return expiry.addSecs(-secondsLeft); });
        connection->containers();
        QCOMPARE(fixture.service.count("refresh"), refreshes);
        // A renewal goes through the refresh token and must not spend the code again.
        QCOMPARE(fixture.service.count("code"), 1);
    }

    void otherTypesHaveNoApplicationToken()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        // The account type decides before anything is sent: a service account gets a null token
        // and causes no request.
        QVERIFY(connection->privatePart()->accessTokenInstallApplicationAutorization().isNull());
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void failures_data()
    {
        // Each row names the step that fails, the reply it gets, the expected message and the
        // calls made up to that point. The list of kinds ends with the failing step, which shows
        // that no later step runs.
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArrayList>("kinds");
        const QByteArrayList once{"code"};
        // The message is the JSON parser's own text, passed on to the caller.
        QTest::newRow("exchange: not JSON") << QByteArray("code") << ScriptedReply(200, "<html/>") << "illegal value"
                                            << once;
        QTest::newRow("exchange: refused")
            << QByteArray("code") << GoogleFakeService::json(400, {{"error", "invalid_grant"}})
            << "Unhandled runtime exception, please contact Support" << once;
        // Among these replies only the 401 is repeated. A 400 is final and appears once.
        QTest::newRow("exchange: 401, repeated")
            << QByteArray("code") << ScriptedReply(401) << "Unknown operation (http) error"
            << QByteArrayList{"code", "code", "code"};
        // An empty token would be shared and sent by every connection of the account.
        QTest::newRow("exchange: no refresh token")
            << QByteArray("code") << GoogleFakeService::json(200, {{"access_token", "t"}, {"expires_in", 3600}})
            << "The authorization code gave no refresh token" << once;
        // From here on the exchange succeeds, so "code" precedes the failing step in the list.
        QTest::newRow("refresh: not JSON") << QByteArray("refresh") << ScriptedReply(200, "nope") << "illegal value"
                                           << QByteArrayList{"code", "refresh"};
        QTest::newRow("refresh: refused")
            << QByteArray("refresh") << GoogleFakeService::json(400, {{"error", "invalid_grant"}})
            << "Unhandled runtime exception, please contact Support" << QByteArrayList{"code", "refresh"};
        QTest::newRow("check: refused")
            << QByteArray("tokeninfo") << GoogleFakeService::json(400, {{"error_description", "Invalid Value"}})
            << "Unhandled runtime exception, please contact Support" << QByteArrayList{"code", "refresh", "tokeninfo"};
    }

    void failures()
    {
        QFETCH(QByteArray, step);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        QFETCH(QByteArrayList, kinds);
        GoogleFixture fixture;
        // Ten copies are queued so that every retry meets the same failure. With fewer than three,
        // the 401 row could get a normal reply and succeed.
        fixture.service.inject(step, reply, 10);
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] { connection->containers(); });
        // Whatever step fails, callers see one exception class. Only the message tells the cases
        // apart.
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        QCOMPARE(thrown.message, message);
        QCOMPARE(fixture.service.kinds(), kinds);
        // A failed exchange must leave nothing behind, neither in the connection nor in the shared
        // tokens, or other connections of the account would pick up a useless token.
        if (step == "code") {
            QVERIFY(connection->privatePart()->refreshToken().isEmpty());
            QVERIFY(GoogleRefreshTokens::instance()
                        .find(QUuid(QString::fromLatin1(GoogleFixture::AccountId)), connection->privatePart()->initCode())
                        .isEmpty());
        }
    }

    void refreshWithoutLifetime()
    {
        GoogleFixture fixture;
        // Neither the refresh nor the check states a lifetime, so the connection cannot tell when
        // the token ends and has to reject it.
        fixture.service.inject("refresh", GoogleFakeService::json(200, {{"access_token", "ya29.x"}}));
        fixture.service.inject("tokeninfo", GoogleFakeService::json(200, {{"aud", "x"}}));
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] { connection->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        QCOMPARE(thrown.message, QStringLiteral("Error on update session access token!"));
        // The token must not be used for a request, even though the service did issue one.
        QCOMPARE(fixture.service.count("list-buckets"), 0);
        // The next request renews again.
        connection->containers();
        QCOMPARE(fixture.service.count("refresh"), 2);
    }

    void failedCheckKeepsTheNewToken()
    {
        GoogleFixture fixture;
        // One bad reply is queued, so any later check would be answered normally and show up in
        // the list of kinds.
        fixture.service.inject("tokeninfo", GoogleFakeService::json(400, {{"error_description", "Invalid Value"}}));
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        // The exception is expected and its content is covered by failures(). What matters here is
        // the state it leaves.
        thrownBy([&] { connection->containers(); });
        QVERIFY(!connection->privatePart()->accessToken().isEmpty());
        // Within the token's life the next request sends no token request.
        connection->containers();
        QCOMPARE(fixture.service.kinds(), (QByteArrayList{"code", "refresh", "tokeninfo", "list-buckets"}));
    }

    void credentialsStayOutOfTheLog()
    {
        GoogleFixture fixture;
        const QVariantMap config = fixture.installedConfig();
        auto connection = GoogleFixture::connect(config);
        QVERIFY(connection);
        connection->containers();
        // An empty log would pass every search below, so the test first makes sure that something
        // was logged.
        QVERIFY(GoogleLog::lines().size() > 5);
        for (const QByteArray& secret : {connection->privatePart()->accessToken(), connection->privatePart()->refreshToken(),
                                         config.value("InitCode").toByteArray(), QByteArray(GoogleFixture::ClientSecret)}) {
            // Searching for an empty string proves nothing, so each secret must have a value.
            QVERIFY(!secret.isEmpty());
            QCOMPARE(GoogleLog::matching(QString::fromLatin1(secret)), QStringList());
            // Form bodies carry the values percent-encoded, so a logged body would escape the
            // plain search.
            QCOMPARE(GoogleLog::matching(QString::fromLatin1(secret.toPercentEncoding())), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(TestGoogleInstalledApplication)
#include "tst_googleinstalledapplication.moc"
