// B2 configuration, account authorization and the key's capabilities: what is sent
// (Basic credentials only over https), what is kept, when the account authorizes again,
// what each operation needs of the key, and that no secret reaches the log.

#include "b2fixture.h"

#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Records/cloudfilemetadata.h"

#include <QBuffer>

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::B2Log;
using NrqTest::thrownBy;

namespace {

// Runs one operation of the connection against the fixture's bucket.
void runOperation(const QString& operation, CloudBackBlaze& b2, const QString& container)
{
    // The sink and the metadata are throwaway outputs; callers judge an operation by the exception
    // thrown and by the requests the fake service recorded. An unknown operation name reaches
    // QFAIL at the end, which marks the test failed but returns only from this helper, so the
    // calling test function runs on.
    QVariantMap metadata;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    if (operation == QLatin1String("containers"))
        b2.containers();
    else if (operation == QLatin1String("createContainers"))
        b2.createContainers(QJsonObject{{"Name", "new-bucket-1"}, {"AccessType", "allPrivate"}});
    else if (operation == QLatin1String("listing")) {
        QString marker;
        b2.listing(container, QString(), marker, QString(), 100);
    } else if (operation == QLatin1String("upload"))
        b2.upload(container, "/a.txt", QVariantMap(), QByteArray("abc"), QUuid());
    else if (operation == QLatin1String("beginMultipartUpload"))
        b2.beginMultipartUpload(container, "/big.bin", QVariantMap());
    else if (operation == QLatin1String("delete"))
        b2.delete_(container, QJsonObject{{"Name", "a.txt"}, {"fileId", "4_z000001"}});
    else if (operation == QLatin1String("download"))
        b2.download(container, "/a.txt", sink, metadata, QUuid());
    else if (operation == QLatin1String("range download"))
        b2.download(container, "/a.txt", 0, 1, metadata, QUuid());
    else if (operation == QLatin1String("signUrl"))
        b2.signUrl(container, "/a.txt", true, QDateTime::currentDateTimeUtc().addSecs(600));
    else
        QFAIL(qPrintable(operation));
}

} // namespace

// Each test body builds its own B2Fixture, whose constructor clears the recorded pauses and the
// log, so exact counts such as "one matching log line" hold whatever ran before. The TLS material,
// the global configuration and the recording hooks belong to the process and are set once in
// initTestCase.
class TestB2Authorization : public QObject
{
    Q_OBJECT

private slots:
    // Has to succeed before anything else: it makes connections trust the test CA and replaces the
    // retry loop's sleep with a recorder. If it fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    // Each row edits the complete fixture configuration: the keys in "drop" are removed first,
    // then the pairs in "add" are inserted. The scheme is compared only for accepted rows, so the
    // refused ones leave it empty.
    void setConfig_data()
    {
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<QVariantMap>("add");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("scheme");

        QTest::newRow("complete") << QStringList() << QVariantMap() << true << "https";
        QTest::newRow("no ApplicationKey") << QStringList{"ApplicationKey"} << QVariantMap() << false << "";
        QTest::newRow("no AccountId") << QStringList{"AccountId"} << QVariantMap() << false << "";
        // Together with the "no ApplicationKey" row this pins the rule that the key must be
        // present but may be empty: a missing entry is refused, an empty string is accepted.
        QTest::newRow("empty ApplicationKey passes") << QStringList{"ApplicationKey"}
                                                     << QVariantMap{{"ApplicationKey", ""}} << true << "https";
        QTest::newRow("no CloudId") << QStringList{"CloudId"} << QVariantMap() << false << "";
        QTest::newRow("UseSsl false") << QStringList() << QVariantMap{{"UseSsl", false}} << true << "http";
        // The scheme comes from UseSsl, not from the endpoint text: without UseSsl the result is
        // https even when the address says http. Nothing has to listen on the address, since
        // configuring opens no connection.
        QTest::newRow("http endpoint made https")
            << QStringList{"Endpoint"} << QVariantMap{{"Endpoint", "http://127.0.0.1:9/"}} << true << "https";
        QTest::newRow("default endpoint") << QStringList{"Endpoint"} << QVariantMap() << true << "https";
    }

    void setConfig()
    {
        QFETCH(QStringList, drop);
        QFETCH(QVariantMap, add);
        QFETCH(bool, accepted);
        QFETCH(QString, scheme);

        B2Fixture fixture;
        QVariantMap config = fixture.config();
        for (const QString& key : drop)
            config.remove(key);
        for (auto it = add.cbegin(); it != add.cend(); ++it)
            config.insert(it.key(), it.value());
        CloudBackBlaze b2;
        QCOMPARE(b2.setConfig(config), accepted);
        if (!accepted)
            return;
        QCOMPARE(b2.endpoint().scheme(), scheme);
        QVERIFY(b2.endpoint().toString().endsWith(QLatin1Char('/')));
        // Two rows drop Endpoint, but the http row puts its own back through "add"; only the
        // "default endpoint" row gets here with "add" empty and so shows the built-in host.
        if (drop.contains("Endpoint") && add.isEmpty())
            QCOMPARE(b2.endpoint().host(), QStringLiteral("api.backblazeb2.com"));
        // Configuring sends nothing.
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    // Covers the answers a connection gives without the service: the whole test ends with zero
    // requests, not even an authorization.
    void emptyConfigAndTestMode()
    {
        B2Fixture fixture;
        CloudBackBlaze b2;
        QVERIFY(!b2.setConfig(QVariantMap()));
        // Exactly one line can be expected because the fixture built above has just cleared the
        // log.
        QCOMPARE(B2Log::matching("Cloud config is empty").size(), 1);

        QVariantMap config = fixture.config();
        config.insert("TestMode", true);
        // The same object takes a good configuration after a refused one, so the refusal leaves it
        // usable.
        QVERIFY(b2.setConfig(config));
        QVERIFY(b2.testMode());
        QCOMPARE(B2Log::matching("CloudBackBlaze use testMode: true").size(), 1);

        QVariantMap unchanged;
        // checkConfig accepts the container and leaves the map it was handed empty, while
        // removeContainers reports false and header returns nothing; all three answer locally.
        QVERIFY(b2.checkConfig(fixture.container(), unchanged));
        QVERIFY(unchanged.isEmpty());
        QVERIFY(!b2.removeContainers(fixture.container()));
        QVERIFY(b2.header(fixture.container(), "/a").isEmpty());
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    // Authorization is lazy and its result is kept: two containers() calls give one
    // b2_authorize_account and two b2_list_buckets.
    void firstCallAuthorizesOnce()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        QVERIFY(b2);
        b2->containers();
        b2->containers();

        const auto authorizations = fixture.server.requests("b2_authorize_account");
        QCOMPARE(authorizations.size(), 1);
        // HTTP Basic credentials are the base64 of key id, colon, application key. The pair is
        // written out here, so it has to change together with KeyId and AppKey in the fixture.
        const QByteArray expected = "Basic " + QByteArray("K001:app-key-secret-0123456789").toBase64();
        QCOMPARE(authorizations.first().header("Authorization"), expected);
        QVERIFY(authorizations.first().header("User-Agent").startsWith("Quillmarsh Backup B2/"));

        // The account id of the reply (not the key id) goes into the bucket call, and the
        // token goes out as it came, without a scheme word.
        const auto listings = fixture.server.requests("b2_list_buckets");
        QCOMPARE(listings.size(), 2);
        QCOMPARE(listings.first().json().value("accountId").toString(), QStringLiteral("acct-K001"));
        // Only one authorization took place, so the first issued token is the one that both
        // listings had to use.
        QCOMPARE(QString::fromUtf8(listings.first().header("Authorization")),
                 fixture.server.issuedAccountTokens().first());
        QCOMPARE(listings.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(listings.first().header("User-Agent").startsWith("Quillmarsh Backup B2/"));
    }

    // A refused key is final: the call list holds the single authorization and no pause was
    // recorded, so the retry loop did not try again.
    void wrongKeyFailsAtOnce()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect(fixture.config("K001", "wrong"));
        const NrqTest::Thrown thrown = thrownBy([&] { b2->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        QCOMPARE(thrown.code, 403);
        QCOMPARE(thrown.message, QStringLiteral("Invalid application key"));
        QCOMPARE(fixture.server.calls(), QList<QByteArray>{"b2_authorize_account"});
        QVERIFY(NrqTest::B2Pauses::taken().isEmpty());
    }

    // setConfig accepts UseSsl false, as its own test shows, so the refusal comes with the first
    // operation. It has to come before the authorization request, because that request would carry
    // the application key in clear; hence zero requests.
    void applicationKeyOnlyOverHttps()
    {
        B2Fixture fixture;
        QVariantMap config = fixture.config();
        config.insert("UseSsl", false);
        const auto b2 = fixture.connect(config);
        QVERIFY(b2);
        const NrqTest::Thrown thrown = thrownBy([&] { b2->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidAutorizationAccount"));
        QCOMPARE(thrown.message, QStringLiteral("Backblaze B2 accounts need a secure (https) connection"));
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    // "address" picks which of the service's replies hands out an http address, "operation" is
    // what runs into it, and "neverSent" is the request that would have gone to that address.
    void plainHttpAddressesAfterLoginRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("neverSent");
        QTest::newRow("api") << "api" << "containers" << QByteArray("b2_list_buckets");
        QTest::newRow("download") << "download" << "download" << QByteArray("download");
        QTest::newRow("upload") << "upload" << "upload" << QByteArray("b2_upload_file");
        QTest::newRow("part upload") << "upload" << "beginMultipartUpload" << QByteArray("b2_upload_part");
    }

    void plainHttpAddressesAfterLoginRefused()
    {
        QFETCH(QString, address);
        QFETCH(QString, operation);
        QFETCH(QByteArray, neverSent);
        B2Fixture fixture;
        // The schemes are set before the connection is used, because the addresses reach the
        // client in the service's replies.
        if (address == "api")
            fixture.server.setApiScheme("http");
        else if (address == "download")
            fixture.server.setDownloadScheme("http");
        else
            fixture.server.setUploadScheme("http");
        const auto b2 = fixture.connect();
        const NrqTest::Thrown thrown = thrownBy([&] { runOperation(operation, *b2, fixture.container()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidData"));
        // The api and download addresses are refused while the authorization reply is taken in, so
        // even the containers row stops after one call. The upload address is asked for later,
        // with a valid token, so those rows have further calls and skip the exact list below.
        QCOMPARE(fixture.server.count(neverSent), 0);
        // A refused authorization leaves no token behind to be used.
        if (address != "upload")
            QCOMPARE(fixture.server.calls(), QList<QByteArray>{"b2_authorize_account"});
        // A large file whose part address was refused is not left unfinished.
        QCOMPARE(fixture.server.unfinishedLargeFiles(), 0);
    }

    // "type" is the number expected in the exception's permission field and "call" the first
    // request the operation would send, such as b2_get_upload_url for an upload. "warning" is
    // matched literally and may name more than was removed: the download rows drop only readFiles
    // but expect "DeleteFiles or ReadFiles".
    void missingCapability_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("capability");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QByteArray>("call");

        QTest::newRow("containers") << "containers" << "listBuckets" << 0 << "ListBuckets" << QByteArray("b2_list_buckets");
        QTest::newRow("createContainers") << "createContainers" << "writeBuckets" << 1 << "WriteBuckets"
                                          << QByteArray("b2_create_bucket");
        QTest::newRow("listing") << "listing" << "listFiles" << 2 << "ListFiles" << QByteArray("b2_list_file_names");
        QTest::newRow("upload") << "upload" << "writeFiles" << 1 << "WriteKeys or WriteFiles"
                                << QByteArray("b2_get_upload_url");
        QTest::newRow("beginMultipartUpload") << "beginMultipartUpload" << "writeFiles" << 1 << "WriteFiles"
                                              << QByteArray("b2_start_large_file");
        QTest::newRow("delete") << "delete" << "deleteFiles" << 3 << "DeleteFiles"
                                << QByteArray("b2_delete_file_version");
        QTest::newRow("download") << "download" << "readFiles" << 0 << "DeleteFiles or ReadFiles"
                                  << QByteArray("download");
        QTest::newRow("range download") << "range download" << "readFiles" << 0 << "DeleteFiles or ReadFiles"
                                        << QByteArray("download");
        QTest::newRow("signUrl") << "signUrl" << "shareFiles" << 0 << "ShareFiles"
                                 << QByteArray("b2_get_download_authorization");
    }

    void missingCapability()
    {
        QFETCH(QString, operation);
        QFETCH(QString, capability);
        QFETCH(int, type);
        QFETCH(QString, warning);
        QFETCH(QByteArray, call);

        B2Fixture fixture;
        QStringList capabilities = B2FakeServer::allCapabilities();
        capabilities.removeAll(capability);
        // The client learns its capabilities from the authorization reply, so the reduced set has
        // to be in place before the operation triggers that call.
        fixture.server.setCapabilities(B2Fixture::KeyId, capabilities);
        const auto b2 = fixture.connect();
        const NrqTest::Thrown thrown = thrownBy([&] { runOperation(operation, *b2, fixture.container()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::PermissionError"));
        QCOMPARE(thrown.permission, type);
        // No request was answered with this 401: the call was never sent, and the exception raised
        // by the local check carries the code itself.
        QCOMPARE(thrown.code, 401);
        QCOMPARE(B2Log::matching("Unsupported capabilities for this auth token: " + warning).size(), 1);
        // Authorized first, then refused without sending the call, and never repeated.
        QCOMPARE(fixture.server.count("b2_authorize_account"), 1);
        QCOMPARE(fixture.server.count(call), 0);
        QVERIFY(NrqTest::B2Pauses::taken().isEmpty());
    }

    // Works on CloudBackBlazePrivate directly to see the kept state between steps, which the
    // public class hides behind automatic authorization.
    void capabilitiesComeFromTheLastAuthorization()
    {
        B2Fixture fixture;
        // The unknown name in the list must not make the authorization fail or disturb the names
        // that are recognized.
        fixture.server.setCapabilities(B2Fixture::KeyId, {"readFiles", "listFiles", "noSuchCapability"});
        CloudBackBlazePrivate d;
        QVERIFY(d.setConfig(fixture.config()));
        d.setEndpoint(QUrl("https:" + fixture.server.endpoint()));
        // Until the first authorization accountId() is the configured key id, K001; afterwards it
        // is the id from the reply, acct-K001, and dropping the token does not turn it back.
        QCOMPARE(d.accountId(), QByteArray("K001"));
        QVERIFY(!d.isAuthorizeAccount());
        QVERIFY(d.authorizeAccount(QString()));
        QVERIFY(d.isAuthorizeAccount());
        QCOMPARE(d.accountId(), QByteArray("acct-K001"));
        QVERIFY(d.checkCapabilities(CloudBackBlazePrivate::readFiles));
        QVERIFY(d.checkCapabilities(CloudBackBlazePrivate::listFiles));
        QVERIFY(!d.checkCapabilities(CloudBackBlazePrivate::writeFiles));
        QCOMPARE(d.apiUrl(), QUrl(fixture.server.origin()));
        QCOMPARE(d.downloadUrl(), QUrl(fixture.server.origin()));

        // Dropping the token keeps the rest until the next authorization replaces it.
        d.resetAuthorizeAccount();
        QVERIFY(!d.isAuthorizeAccount());
        QVERIFY(d.checkCapabilities(CloudBackBlazePrivate::readFiles));
        QCOMPARE(d.accountId(), QByteArray("acct-K001"));

        fixture.server.setCapabilities(B2Fixture::KeyId, {"listFiles"});
        QVERIFY(d.authorizeAccount(QString()));
        // The new set replaces the old one instead of being merged: readFiles was granted the
        // first time, and a union of both replies would still contain it.
        QVERIFY(!d.checkCapabilities(CloudBackBlazePrivate::readFiles));
        QVERIFY(d.checkCapabilities(CloudBackBlazePrivate::listFiles));
    }

    void authorizationReplyThatIsNoJson()
    {
        B2Fixture fixture;
        // The status is 200, so only parsing can fail. The body holds a token-like word to prove
        // that the parse error is logged without quoting the reply.
        fixture.server.inject("b2_authorize_account", NrqTest::ScriptedReply(200, "not json, token 4_secret"));
        const auto b2 = fixture.connect();
        QCOMPARE(thrownBy([&] { b2->containers(); }).cls, QStringLiteral("Exception::InvalidData"));
        QCOMPARE(B2Log::matching("Error on parce data result:").size(), 1);
        QVERIFY(B2Log::matching("4_secret").isEmpty());
    }

    // The second containers() call is rejected for its old token, authorizes again and repeats the
    // listing, all inside one call. That gives five requests: two from the first call and three
    // from the second.
    void expiredTokenAuthorizesAgain()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        b2->containers();
        fixture.server.expireAccountTokens();
        const QJsonArray buckets = b2->containers().array();
        QCOMPARE(buckets.size(), 1);
        QCOMPARE(fixture.server.calls(),
                 (QList<QByteArray>{"b2_authorize_account", "b2_list_buckets", "b2_list_buckets",
                                    "b2_authorize_account", "b2_list_buckets"}));
        const auto listings = fixture.server.requests("b2_list_buckets");
        QCOMPARE(QString::fromUtf8(listings.last().header("Authorization")), fixture.server.issuedAccountTokens().last());
        // One repeat means one recorded pause of 1000 ms, which the test does not wait for.
        QCOMPARE(NrqTest::B2Pauses::taken(), QList<quint32>{1000});
        QCOMPARE(B2Log::matching("Exception (UnAuthorized):").size(), 1);
    }

    // Counterpart of the expired token: a 401 with the code "unauthorized" cannot be cured by a
    // new token, so it becomes a permission error with no second authorization, no repeat and no
    // pause. The permission number 2 is the same as for a missing listFiles capability.
    void restrictedKeyIsAPermissionErrorAtOnce()
    {
        B2Fixture fixture;
        fixture.server.inject("b2_list_file_names", B2FakeServer::error(401, "unauthorized", "not for this bucket"));
        const auto b2 = fixture.connect();
        QString marker;
        const NrqTest::Thrown thrown = thrownBy([&] { b2->listing(fixture.container(), "", marker, "", 10); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::PermissionError"));
        QCOMPARE(thrown.permission, 2);
        QCOMPARE(fixture.server.count("b2_authorize_account"), 1);
        QCOMPARE(fixture.server.count("b2_list_file_names"), 1);
        QVERIFY(NrqTest::B2Pauses::taken().isEmpty());
    }

    // Drives the connection through its token-bearing paths first, then collects the secrets that
    // were really used and looks for each in the captured log.
    void noSecretReachesTheLog()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        b2->upload(container, "/a.txt", QVariantMap(), QByteArray("abc"), QUuid());
        const QByteArray id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        const QByteArray tag = b2->uploadMultipart(container, "/big.bin", id, 1, QByteArray("part"), QUuid());
        // Finishing the large file needs the id from beginMultipartUpload and each part number
        // paired with the tag its upload returned, so these three calls depend on their order.
        b2->endMultipartUpload(container, "/big.bin", id, {qMakePair(quint64(1), tag)});
        QVariantMap metadata;
        b2->download(container, "/a.txt", 0, 1, metadata, QUuid());
        const QString link = b2->signUrl(container, "/a.txt", true, QDateTime::currentDateTimeUtc().addSecs(60));
        // Failures log their traces too.
        fixture.server.inject("b2_list_buckets", B2FakeServer::error(500, "internal_error"), 5);
        // The exception is ignored on purpose; the call is here for the log lines that failing and
        // retrying produce.
        thrownBy([&] { b2->containers(); });
        fixture.server.expireAccountTokens();
        fixture.server.expireUploadTokens();
        // With both kinds of token expired, this upload has to obtain new ones, so the log also
        // covers renewal.
        b2->upload(container, "/b.txt", QVariantMap(), QByteArray("def"), QUuid());

        // Collected only after the last operation, so that tokens issued during renewal are
        // searched for as well. The base64 form is listed separately because a logged Basic header
        // would not contain the plain key.
        QStringList secrets{QString::fromLatin1(B2Fixture::AppKey),
                            QString::fromLatin1(QByteArray("K001:app-key-secret-0123456789").toBase64())};
        secrets << fixture.server.issuedAccountTokens();
        for (const auto& request : fixture.server.requests()) {
            if (request.call == "b2_upload_file" || request.call == "b2_upload_part")
                secrets << QString::fromUtf8(request.header("Authorization"));
        }
        // The link carries its download token in the query, where characters may be
        // percent-encoded; decoding gives the token as issued.
        secrets << QUrlQuery(QUrl(link)).queryItemValue("Authorization", QUrl::FullyDecoded);
        // Guards against a source that yields nothing: two fixed strings, at least one account
        // token, the headers of three or more uploads and the link's token make seven.
        QVERIFY(secrets.size() > 6);
        const QStringList lines = B2Log::lines();
        // An empty capture would pass the search below without proving anything.
        QVERIFY(lines.size() > 20);
        for (const QString& secret : secrets) {
            // An empty string is contained in every line, so the filter would report the whole log
            // as leaked; this check gives the real cause instead.
            QVERIFY(!secret.isEmpty());
            const QStringList leaked = lines.filter(secret);
            QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join('\n')));
        }
    }
};

// The tests need an application object but no GUI. The moc output is included after it because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestB2Authorization)
#include "tst_b2authorization.moc"
