// How Google requests are authorized and addressed: the GOOG1 text to sign and its
// HMAC, the encoded resource, the date, the headers the signing adds, and request paths
// that reach the service exactly as the object is named.

#include "googlefixture.h"

#include <QLocale>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;

namespace {

// A fixed moment makes the date line, and with it the HMAC, a constant that can be written into
// the tests.
const QDateTime kExampleTime(QDate(2026, 12, 15), QTime(0, 24, 53), Qt::UTC);

// Makes a private part with keys but without a connection or a service, enough for the functions
// that only compute. The caller owns the result.
CloudGoogleStoragePrivate* keyPart(const QByteArray& secret = GoogleFixture::SecretKey)
{
    auto* part = new CloudGoogleStoragePrivate;
    part->setConfig({{QStringLiteral("AuthType"), 0},
                     {QStringLiteral("AccessKey"), QLatin1String(GoogleFixture::AccessKey)},
                     {QStringLiteral("SecretKey"), QString::fromLatin1(secret)}});
    return part;
}

} // namespace

// The first tests call the signing functions directly with a fixed time and compare exact bytes.
// The later ones send requests through a connection and look at what the fake service recorded,
// which also checks the signatures and so confirms that both sides build the same text.
class TestGoogleSigning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    void textToSignOfAnUpload()
    {
        std::unique_ptr<CloudGoogleStoragePrivate> part(keyPart());
        CloudGoogleStoragePrivate::Headers headers{{"Content-Type", "text/plain"},
                                                   {"x-goog-meta-nr-realsize", "5"},
                                                   {"x-goog-api-version", "1"}};
        // The resource is encoded before it is signed, so the text holds %20 and not a blank.
        const QString resource = QString::fromLatin1(CloudGoogleStoragePrivate::encodeResource("/photos/a b.txt"));
        // The empty line after the method is the place of Content-MD5, which stays even without a
        // value. The x-goog- headers follow the date, sorted by name, and the resource ends the
        // text without a line break.
        QCOMPARE(part->stringToSign(CloudGoogleStoragePrivate::PUT, headers, resource, QByteArray(), kExampleTime),
                 QByteArray("PUT\n\ntext/plain\nTue, 15 Dec 2026 00:24:53 GMT\nx-goog-api-version:1\n"
                            "x-goog-meta-nr-realsize:5\n/photos/a%20b.txt"));
        // The value computed with Python's hmac module.
        QCOMPARE(part->accessAndSecretKeyAutorization(CloudGoogleStoragePrivate::PUT, headers, resource, QByteArray(),
                                                      kExampleTime),
                 QByteArray("wcqOuayX9P5wJg8MXnCfKx8GBh8="));
    }

    void extensionHeadersWhateverTheirCase()
    {
        std::unique_ptr<CloudGoogleStoragePrivate> part(keyPart());
        // The service signs every x-goog- header by its lower-case name.
        CloudGoogleStoragePrivate::Headers headers{{"X-Goog-Meta-Color", "red"},
                                                   {"x-goog-resumable", "start"},
                                                   {"x-goog-api-version", "1"},
                                                   {"X-Other", "not signed"}};
        // The upper-case name must be lowered before sorting: by bytes "X-Goog-Meta-Color" would
        // come ahead of "x-goog-api-version". With no Content-Type its line is empty too, hence
        // two empty lines after POST, and X-Other is left out.
        const QByteArray text =
            part->stringToSign(CloudGoogleStoragePrivate::POST, headers, QStringLiteral("/b/k"), QByteArray(),
                               kExampleTime);
        QCOMPARE(text, QByteArray("POST\n\n\nTue, 15 Dec 2026 00:24:53 GMT\nx-goog-api-version:1\n"
                                  "x-goog-meta-color:red\nx-goog-resumable:start\n/b/k"));
    }

    // A part that was never given keys returns null, not an HMAC made with an empty key.
    void onlyKeysMakeAnHmac()
    {
        auto* part = new CloudGoogleStoragePrivate;
        std::unique_ptr<CloudGoogleStoragePrivate> owner(part);
        QVERIFY(part->accessAndSecretKeyAutorization(CloudGoogleStoragePrivate::GET, {}, "/", {}, kExampleTime).isNull());
    }

    void resourceEncoding_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("blank, plus, non-ASCII")
            << QStringLiteral("/b/dir/naïve file+1.txt") << QByteArray("/b/dir/na%C3%AFve%20file%2B1.txt");
        QTest::newRow("kept characters") << QStringLiteral("/b/a-b.c_d~e:f/") << QByteArray("/b/a-b.c_d~e:f/");
        // A percent sign is encoded even where it looks like an escape, so an object named "%41"
        // stays distinct from one named "A".
        QTest::newRow("percent and escapes") << QStringLiteral("/b/100%/%41") << QByteArray("/b/100%25/%2541");
        QTest::newRow("reserved characters") << QStringLiteral("/b/?#[]@!$&'()*,;=")
                                             << QByteArray("/b/%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2C%3B%3D");
        // One character held as two QChars has to come out as a single UTF-8 sequence of four
        // bytes; encoding the halves separately would break it.
        QTest::newRow("beyond the BMP") << QString::fromUtf8("/b/\xF0\x9F\x98\x80") << QByteArray("/b/%F0%9F%98%80");
        QTest::newRow("service root") << QStringLiteral("/") << QByteArray("/");
    }

    void resourceEncoding()
    {
        QFETCH(QString, resource);
        QFETCH(QByteArray, encoded);
        QCOMPARE(CloudGoogleStoragePrivate::encodeResource(resource), encoded);
    }

    void dateInEnglishWhateverTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QByteArray date =
            CloudGoogleStoragePrivate::httpDate(QDateTime(QDate(2026, 3, 5), QTime(7, 4, 9), Qt::UTC));
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the later tests would run with the German locale.
        QLocale::setDefault(before);
        QCOMPARE(date, QByteArray("Thu, 05 Mar 2026 07:04:09 GMT"));
    }

    void headersAddedBySigning()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // The caller's version 2 is deliberately different from the 1 that is sent, to show that
        // signing overwrites it.
        CloudGoogleStoragePrivate::Headers headers{{"x-goog-api-version", "2"}};
        QByteArray body;
        connection->privatePart()->get(QString(), QStringLiteral("/"), QUrlQuery(), headers, body, QUuid());

        const RecordedRequest sent = fixture.service.calls("list-buckets").value(0).request;
        QCOMPARE(sent.target, QByteArray("/"));
        QCOMPARE(sent.header("x-goog-api-version"), QByteArray("1"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Only the scheme and the access key are compared, as the signature changes with the
        // current date.
        QVERIFY2(sent.header("Authorization").startsWith("GOOG1 " + QByteArray(GoogleFixture::AccessKey) + ':'),
                 sent.header("Authorization").constData());
        // Accounts with keys do not name the project; tokenRequestsNameTheProject covers those
        // that do.
        QVERIFY(!sent.hasHeader("x-goog-project-id"));
        // Parsed with the C locale, since the day and month names are English whatever the
        // machine's language.
        const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(sent.header("Date")),
                                                       QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        QVERIFY2(date.isValid(), sent.header("Date").constData());
        // The caller's map holds what was sent.
        QCOMPARE(headers.value("x-goog-api-version"), QByteArray("1"));
        QVERIFY(headers.contains("Date"));
    }

    void wrongSecretIsRefused()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig(GoogleFixture::AccessKey, "wrong secret"));
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] { connection->containers(); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::SignatureDoesNotMatch"));
        QCOMPARE(thrown.code, 403);
        // A refused signature is not retried.
        QCOMPARE(fixture.service.count("list-buckets"), 1);
    }

    void queryIsSentButNotSigned()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // Left unencoded, this marker would split at '&' into a second parameter "c=d", and its
        // plus sign could be read as a blank.
        QString marker = QStringLiteral("a+b&c=d");
        connection->listing(QString::fromLatin1(GoogleFixture::Bucket), QStringLiteral("/x"), marker, QString(), 10);
        const RecordedRequest sent = fixture.service.calls("list").value(0).request;
        // The leading slash of "/x" is dropped for the prefix, as object names in the service do
        // not start with it.
        QCOMPARE(sent.target, QByteArray("/photos-bucket/?marker=a%2Bb%26c%3Dd&max-keys=10&prefix=x"));
        // The service accepted the signature, so both sides signed the resource without its query.
        QVERIFY(fixture.service.refusals().isEmpty());
    }

    void tokenRequestsNameTheProject()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        connection->containers();
        const RecordedRequest sent = fixture.service.calls("list-buckets").value(0).request;
        QCOMPARE(sent.header("x-goog-project-id"), QByteArray(GoogleFixture::Project));
        QVERIFY(sent.header("Authorization").startsWith("Bearer ya29."));
    }

    // Both kinds of authorization are tried, because a signature covers the path and a token does
    // not: with keys a changed path could be refused, with a token it would go through unnoticed.
    void pathsAreNeverFolded_data()
    {
        QTest::addColumn<int>("authType");
        QTest::newRow("keys") << 0;
        QTest::newRow("service account") << 1;
    }

    void pathsAreNeverFolded()
    {
        QFETCH(int, authType);
        GoogleFixture fixture;
        // This bucket has to exist, so that a folded path would really store an object there and
        // be caught by the last check.
        fixture.service.addBucket("other");
        auto connection =
            GoogleFixture::connect(authType == 0 ? fixture.hmacConfig() : fixture.serviceAccountConfig());
        QVERIFY(connection);
        // Folded, this name would address "/other/x" with a token that signs no path.
        const QString path = QStringLiteral("/a/../../other/x");
        connection->upload(QString::fromLatin1(GoogleFixture::Bucket), path, {}, "data", QUuid());
        // Folding would let the first ".." cancel "a" and the second cancel "photos-bucket",
        // leaving "/other/x". The dots must therefore arrive as they were written.
        QCOMPARE(fixture.service.calls("put").value(0).request.target, QByteArray("/photos-bucket/a/../../other/x"));
        QVERIFY(fixture.service.hasObject(GoogleFixture::Bucket, "a/../../other/x"));
        QVERIFY(!fixture.service.hasObject("other", "x"));
    }
};

QTEST_GUILESS_MAIN(TestGoogleSigning)
#include "tst_googlesigning.moc"
