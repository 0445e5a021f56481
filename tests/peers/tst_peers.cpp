// test-peers: swift moto azurite keystone sftp
// The real peers the protocol tests rely on are up and set up as those tests
// expect: Swift login and native API, S3 signatures checked by s3api, moto
// addressing buckets under the Amazon-style host names, azurite checking SharedKey
// signatures on its https and its http instance, Keystone tokens that its Swift
// proxy accepts, sshd taking the test user's password and keys (but not RSA signed
// with SHA-1) on sftp only.

#include "peers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QLocale>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QUrl>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Result of one curl call. A refusal such as 401 is a normal reply with its status and an empty
// error; error is set when curl failed or no status could be read. Tests therefore check error
// first, so that a broken connection is not reported as a wrong status.
struct Reply {
    // Stays 0 when there was no readable reply.
    int status = 0;
    // Status line and header lines, with the carriage returns taken out.
    QByteArray headers;
    QByteArray body;
    QString error;

    // Finds a header whatever the case of its name and returns the first match without surrounding
    // blanks. A missing header and one without a value both give an empty result.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : headers.split('\n')) {
            // The first colon ends the name, so a URL in the value keeps its own colons. The
            // status line has none and is passed over.
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

// curl as an independent client; it resolves every *.localhost name to
// 127.0.0.1 by itself.
Reply curl(const QString &method, const QString &url, const QStringList &headers = {},
           const QByteArray &body = QByteArray(), const QStringList &extra = {})
{
    QStringList args = extra;
    // With -i curl prints the headers ahead of the body, which the split below depends on. The
    // empty Expect header stops curl from asking for a "100 Continue", whose header block would
    // otherwise come first and be taken for the reply. The proxy setting keeps requests for local
    // peers off any proxy in the environment.
    args << QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-i"),
                     QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("--max-time"),
                     QStringLiteral("30"), QStringLiteral("-X"), method,
                     QStringLiteral("-H"), QStringLiteral("Expect:")};
    // With -X HEAD alone curl would wait for the body that the Content-Length announces.
    if (method == QLatin1String("HEAD"))
        args << QStringLiteral("-I");
    bool typed = false;
    for (const QString &h : headers) {
        args << QStringLiteral("-H") << h;
        typed = typed || h.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive);
    }
    // Null and empty differ here: a null body sends none, while QByteArray("") sends one of zero
    // length, as the PUT calls that create containers do.
    if (!body.isNull()) {
        // curl would say form data, which moto then parses away.
        if (!typed)
            args << QStringLiteral("-H") << QStringLiteral("Content-Type: application/octet-stream");
        // The body goes through stdin, and --data-binary keeps its line breaks as they are.
        args << QStringLiteral("--data-binary") << QStringLiteral("@-");
    }
    args << url;

    Reply r;
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    // Tells a curl that is not installed from one that ran and failed.
    if (!p.waitForStarted(10000)) {
        r.error = QStringLiteral("curl did not start: ") + p.errorString();
        return r;
    }
    if (!body.isNull())
        p.write(body);
    // Ends the body; curl reads stdin up to its end and would wait without this.
    p.closeWriteChannel();
    // The wait is twice curl's own limit of 30 seconds, so a slow peer normally shows up as an
    // error message from curl.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r.error = QStringLiteral("curl %1 %2 failed: %3").arg(method, url, QString::fromUtf8(p.readAllStandardError()));
        return r;
    }
    const QByteArray out = p.readAllStandardOutput();
    // The first blank line parts headers from body, and later ones stay in the body. Without one,
    // all output counts as headers.
    const int split = out.indexOf("\r\n\r\n");
    r.headers = split < 0 ? out : out.left(split);
    r.body = split < 0 ? QByteArray() : out.mid(split + 4);
    // Done after the split and to the headers alone; the body must keep each byte.
    r.headers.replace('\r', "");
    // Takes both "HTTP/1.1 200 OK" and "HTTP/2 200", which has no minor version and no reason
    // text.
    const QRegularExpression status(QStringLiteral("^HTTP/[0-9.]+ ([0-9]{3})"));
    const auto m = status.match(QString::fromLatin1(r.headers));
    if (m.hasMatch())
        r.status = m.captured(1).toInt();
    else
        r.error = QStringLiteral("no HTTP status in the reply to %1 %2").arg(method, url);
    return r;
}

// moto does not check signatures but treats a request without one as
// anonymous, which private objects refuse.
const QString kFakeAmazonAuth = QStringLiteral(
    "Authorization: AWS4-HMAC-SHA256 Credential=test/20260101/us-east-1/s3/aws4_request, "
    "SignedHeaders=host, Signature=0000000000000000000000000000000000000000000000000000000000000000");

// Bytes that a text-mangling peer or client would change.
QByteArray sampleBytes()
{
    // The values go 3, 10, 17 and so on. As 7 and 256 share no factor, any 256 bytes in a row hold
    // each value once, among them zero, both line-break characters and those above 127.
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data.append(char((i * 7 + 3) % 256));
    return data;
}

} // namespace

// Each test speaks to a running server through a client other than the library, so a failure
// points at the peer or its setup. The NRQ_REQUIRE macros declare the variable named in them,
// which holds the peer's settings. Containers and folders get names from uniqueName, so that one
// run does not stumble over another's.
class TestPeers : public QObject {
    Q_OBJECT

private slots:
    void swiftLogin_data();
    void swiftLogin();
    void swiftObjectRoundTrip();
    void swiftMiddlewares_data();
    void swiftMiddlewares();
    void s3SignatureV4_data();
    void s3SignatureV4();
    void s3SignatureV2_data();
    void s3SignatureV2();
    void motoAddressing_data();
    void motoAddressing();
    void motoLocation();
    void azuriteSharedKey_data();
    void azuriteSharedKey();
    void keystoneLogin_data();
    void keystoneLogin();
    void sftpLogin_data();
    void sftpLogin();
    void sftpRoundTrip();
};

void TestPeers::swiftLogin_data()
{
    QTest::addColumn<bool>("rightUser");
    QTest::addColumn<bool>("rightKey");
    QTest::addColumn<int>("status");
    QTest::newRow("right user and key") << true << true << 200;
    QTest::newRow("wrong key") << true << false << 401;
    QTest::newRow("unknown user") << false << true << 401;
}

void TestPeers::swiftLogin()
{
    QFETCH(bool, rightUser);
    QFETCH(bool, rightKey);
    QFETCH(int, status);
    NRQ_REQUIRE_SWIFT(peer);

    const QString user = rightUser ? peer.user : QStringLiteral("test:nobody");
    // Adding to the real key makes it wrong whatever the configured key is.
    const QString key = rightKey ? peer.key : peer.key + QStringLiteral("x");
    const Reply r = curl(QStringLiteral("GET"), peer.authUrl,
                         {QStringLiteral("X-Auth-User: ") + user, QStringLiteral("X-Auth-Key: ") + key});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, status);
    if (status == 200) {
        QVERIFY(!r.header("X-Auth-Token").isEmpty());
        // The tests build their container URLs from the configured storage URL, so it has to be
        // the one the server announces.
        QCOMPARE(QString::fromUtf8(r.header("X-Storage-Url")), peer.storageUrl);
    } else {
        QVERIFY(r.header("X-Auth-Token").isEmpty());
    }
}

void TestPeers::swiftObjectRoundTrip()
{
    NRQ_REQUIRE_SWIFT(peer);
    const Reply login = curl(QStringLiteral("GET"), peer.authUrl,
                             {QStringLiteral("X-Auth-User: ") + peer.user, QStringLiteral("X-Auth-Key: ") + peer.key});
    QVERIFY2(login.error.isEmpty(), qPrintable(login.error));
    QCOMPARE(login.status, 200);
    // The token from the login goes with each later request, as Swift keeps no session.
    const QString auth = QStringLiteral("X-Auth-Token: ") + QString::fromUtf8(login.header("X-Auth-Token"));
    const QString container = peer.storageUrl + QLatin1Char('/') + NrqTestPeers::uniqueName(QStringLiteral("smoke"));
    // The object's name is "dir/a b": the slash is part of the name and the space has to be
    // encoded in the URL.
    const QString object = container + QStringLiteral("/dir/a%20b");
    const QByteArray data = sampleBytes();

    Reply r = curl(QStringLiteral("PUT"), container, {auth}, QByteArray(""));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // Swift answers 201 for a new container and 202 for one that exists, so this also shows that
    // the name was free.
    QCOMPARE(r.status, 201);
    r = curl(QStringLiteral("PUT"), object, {auth, QStringLiteral("X-Object-Meta-Colour: blue")}, data);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, 201);

    r = curl(QStringLiteral("GET"), object, {auth});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, data);
    QCOMPARE(r.header("X-Object-Meta-Colour"), QByteArray("blue"));

    // Without a token the object is not readable.
    r = curl(QStringLiteral("GET"), object);
    QCOMPARE(r.status, 401);

    // The object goes first, because Swift refuses to delete a container that still holds one.
    r = curl(QStringLiteral("DELETE"), object, {auth});
    QCOMPARE(r.status, 204);
    r = curl(QStringLiteral("DELETE"), container, {auth});
    QCOMPARE(r.status, 204);
}

void TestPeers::swiftMiddlewares_data()
{
    QTest::addColumn<QString>("name");
    // Later protocol tests rely on each of these.
    for (const char *name : {"s3api", "tempauth", "tempurl", "slo", "bulk_delete"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestPeers::swiftMiddlewares()
{
    QFETCH(QString, name);
    NRQ_REQUIRE_SWIFT(peer);
    // Swift gives this list of its features without a token.
    const Reply r = curl(QStringLiteral("GET"), QStringLiteral("http://%1:%2/info").arg(peer.host).arg(peer.port));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, 200);
    // The quotes make the name match as a whole JSON string, so a short one such as "slo" is not
    // found inside a longer word.
    QVERIFY2(r.body.contains(QByteArray("\"") + name.toLatin1() + "\""), r.body.constData());
}

void TestPeers::s3SignatureV4_data()
{
    QTest::addColumn<bool>("rightSecret");
    QTest::addColumn<QString>("expected");
    QTest::newRow("right secret") << true << QStringLiteral("OK");
    QTest::newRow("wrong secret") << false << QStringLiteral("SignatureDoesNotMatch");
}

// boto3 signs with version 4 on its own; the peer must accept exactly the
// right secret and give back what was stored.
void TestPeers::s3SignatureV4()
{
    QFETCH(bool, rightSecret);
    QFETCH(QString, expected);
    NRQ_REQUIRE_S3(peer);
    const QString python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
    QVERIFY2(!python.isEmpty(), "no python3 with boto3 found");

    // Prints one word: OK, MISMATCH or the server's error code, so a refusal is a normal result
    // for both rows to compare. The key has a blank, a plus, a percent sign and an accented
    // letter, which client and server must encode alike for the signature to match. The data
    // follows the same formula as sampleBytes. An HTTP range includes its last byte, so 10-19 is
    // the slice [10:20].
    static const char script[] = R"(
import sys, boto3, botocore
from botocore.config import Config
endpoint, access, secret, region, bucket = sys.argv[1:6]
s3 = boto3.client("s3", endpoint_url="http://" + endpoint, aws_access_key_id=access,
                  aws_secret_access_key=secret, region_name=region,
                  config=Config(signature_version="s3v4", s3={"addressing_style": "path"},
                                retries={"max_attempts": 1}))
data = bytes((i * 7 + 3) % 256 for i in range(3000))
try:
    s3.create_bucket(Bucket=bucket)
    s3.put_object(Bucket=bucket, Key="a b+c%\u00e9", Body=data, Metadata={"colour": "blue"})
    got = s3.get_object(Bucket=bucket, Key="a b+c%\u00e9")
    part = s3.get_object(Bucket=bucket, Key="a b+c%\u00e9", Range="bytes=10-19")["Body"].read()
    ok = got["Body"].read() == data and got["Metadata"].get("colour") == "blue" and part == data[10:20]
    s3.delete_object(Bucket=bucket, Key="a b+c%\u00e9")
    s3.delete_bucket(Bucket=bucket)
    print("OK" if ok else "MISMATCH")
except botocore.exceptions.ClientError as e:
    print(e.response["Error"]["Code"])
)";
    QProcess p;
    // The order must match the unpacking of sys.argv[1:6] in the script. With a wrong secret the
    // first call, which creates the bucket, is refused already, so nothing is left to delete.
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), peer.endpoint, peer.accessKey,
                     rightSecret ? peer.secretKey : peer.secretKey + QStringLiteral("-wrong"), peer.region,
                     NrqTestPeers::uniqueName(QStringLiteral("smoke"))});
    QVERIFY2(p.waitForFinished(60000), "boto3 did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // An exception other than ClientError, such as a failed connection, ends Python with a nonzero
    // code; its traceback becomes the message.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(err));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected);
}

void TestPeers::s3SignatureV2_data()
{
    QTest::addColumn<bool>("virtualHost");
    QTest::addColumn<bool>("rightSecret");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("path style") << false << true << 200 << QByteArray("<ListBucketResult");
    QTest::newRow("virtual host") << true << true << 200 << QByteArray("<ListBucketResult");
    QTest::newRow("path style, wrong secret") << false << false << 403 << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("virtual host, wrong secret") << true << false << 403 << QByteArray("SignatureDoesNotMatch");
}

// A version-2 signed bucket listing, both addressing styles: s3api knows its
// storage domain, so "bucket.<domain>" addresses the bucket, and it checks
// the signature.
void TestPeers::s3SignatureV2()
{
    QFETCH(bool, virtualHost);
    QFETCH(bool, rightSecret);
    QFETCH(int, status);
    QFETCH(QByteArray, expected);
    NRQ_REQUIRE_S3(peer);
    NRQ_REQUIRE_SWIFT(swift);
    // The container is made and deleted through Swift's own API with a token, so the listing is
    // the one request that depends on the signature.
    const Reply login = curl(QStringLiteral("GET"), swift.authUrl,
                             {QStringLiteral("X-Auth-User: ") + swift.user, QStringLiteral("X-Auth-Key: ") + swift.key});
    QCOMPARE(login.status, 200);
    const QString auth = QStringLiteral("X-Auth-Token: ") + QString::fromUtf8(login.header("X-Auth-Token"));
    const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("smoke"));
    const QString container = swift.storageUrl + QLatin1Char('/') + bucket;
    QCOMPARE(curl(QStringLiteral("PUT"), container, {auth}, QByteArray("")).status, 201);

    // The bucket moves from the path into the host name. The virtual-host URL is left with the
    // path "/", but what is signed stays the same.
    const QString url = virtualHost
        ? QStringLiteral("http://%1.%2:%3/").arg(bucket, peer.virtualHostDomain).arg(peer.port)
        : QStringLiteral("http://%1/%2/").arg(peer.endpoint, bucket);
    // The C locale gives English day and month names whatever the system language, as HTTP dates
    // require. The zone is added as plain text and is right because the time is UTC.
    const QByteArray date = QLocale::c()
                                .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
                                .toLatin1() + " GMT";
    // The method, then empty lines for Content-MD5 and Content-Type, the date and the resource.
    // The resource names the bucket in both styles, so a server that did not find it in the host
    // name would compute another signature. The date must equal the Date header sent below.
    const QByteArray stringToSign = "GET\n\n\n" + date + "\n/" + bucket.toUtf8() + "/";
    const QString secret = rightSecret ? peer.secretKey : peer.secretKey + QStringLiteral("-wrong");
    const QByteArray signature =
        QMessageAuthenticationCode::hash(stringToSign, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    const Reply r = curl(QStringLiteral("GET"), url,
                         {QStringLiteral("Date: ") + QString::fromLatin1(date),
                          QStringLiteral("Authorization: AWS %1:%2").arg(peer.accessKey, QString::fromLatin1(signature))});
    // Deleted before the checks, since a failed check leaves the function at once.
    QCOMPARE(curl(QStringLiteral("DELETE"), container, {auth}).status, 204);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // The body is checked before the status, so a failure prints the server's own explanation.
    QVERIFY2(r.body.contains(expected), r.body.constData());
    QCOMPARE(r.status, status);
}

void TestPeers::motoAddressing_data()
{
    QTest::addColumn<QString>("endpoint");
    // The rows come from the peer's configuration, so it has to be looked up here, before the test
    // function runs.
    NrqTestPeers::MotoPeer peer;
    QString error;
    if (!NrqTestPeers::moto(&peer, &error)) {
        // The test function reports the missing peer.
        QTest::newRow("peer") << QString();
        return;
    }
    for (const QString &e : peer.s3Endpoints)
        QTest::newRow(qPrintable(e)) << e;
}

// Every configured Amazon-style endpoint must reach the same bucket both path
// style and virtual-host style.
void TestPeers::motoAddressing()
{
    QFETCH(QString, endpoint);
    NRQ_REQUIRE_MOTO(peer);
    // Empty stands for the placeholder row, added when the peer could not be found.
    QVERIFY(!endpoint.isEmpty());
    const QUrl base(endpoint);
    // Takes the host alone; the port comes from the peer's settings and is put back below.
    const QString host = base.host();
    const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("smoke"));
    const QString portPart = QStringLiteral(":%1").arg(peer.port);
    const QString pathStyle = QStringLiteral("http://%1%2/%3").arg(host, portPart, bucket);
    const QString virtualHost = QStringLiteral("http://%1.%2%3").arg(bucket, host, portPart);
    const QByteArray data = sampleBytes();

    Reply r = curl(QStringLiteral("PUT"), pathStyle, {kFakeAmazonAuth}, QByteArray(""));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, 200);
    // Written through one style and read through the other: equal bytes prove that both names lead
    // to the same bucket. The deletes below cross over in the same way.
    r = curl(QStringLiteral("PUT"), virtualHost + QStringLiteral("/k"), {kFakeAmazonAuth}, data);
    QCOMPARE(r.status, 200);
    r = curl(QStringLiteral("GET"), pathStyle + QStringLiteral("/k"), {kFakeAmazonAuth});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, data);

    QCOMPARE(curl(QStringLiteral("DELETE"), virtualHost + QStringLiteral("/k"), {kFakeAmazonAuth}).status, 204);
    QCOMPARE(curl(QStringLiteral("DELETE"), pathStyle, {kFakeAmazonAuth}).status, 204);
}

// What Swift lacks and the Amazon tests need from moto: a bucket made with a
// location constraint reports that region.
void TestPeers::motoLocation()
{
    NRQ_REQUIRE_MOTO(peer);
    const QString bucketUrl = QStringLiteral("http://s3.localhost:%1/%2")
                                  .arg(peer.port)
                                  .arg(NrqTestPeers::uniqueName(QStringLiteral("smoke")));
    const QByteArray config =
        "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<LocationConstraint>eu-central-1</LocationConstraint></CreateBucketConfiguration>";
    // The content type is given here, so curl() does not add its default for binary data.
    Reply r = curl(QStringLiteral("PUT"), bucketUrl, {kFakeAmazonAuth, QStringLiteral("Content-Type: application/xml")}, config);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, 200);
    r = curl(QStringLiteral("GET"), bucketUrl + QStringLiteral("?location"), {kFakeAmazonAuth});
    QCOMPARE(r.status, 200);
    // The angle brackets tie the match to the text of an element, whatever attributes its tag
    // carries.
    QVERIFY2(r.body.contains(">eu-central-1<"), r.body.constData());
    // Region discovery reads this header of a bucket HEAD.
    r = curl(QStringLiteral("HEAD"), bucketUrl, {kFakeAmazonAuth});
    QCOMPARE(r.header("x-amz-bucket-region"), QByteArray("eu-central-1"));
    QCOMPARE(curl(QStringLiteral("DELETE"), bucketUrl, {kFakeAmazonAuth}).status, 204);
}

void TestPeers::azuriteSharedKey_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("rightKey");
    QTest::addColumn<int>("status");
    QTest::newRow("https, right key") << true << true << 200;
    QTest::newRow("https, wrong key") << true << false << 403;
    QTest::newRow("http, right key") << false << true << 200;
    QTest::newRow("http, wrong key") << false << false << 403;
}

// A container listing signed here by hand (SharedKey, service version 2017-04-17)
// on the account host, over the test CA's https and over plain http.
void TestPeers::azuriteSharedKey()
{
    QFETCH(bool, https);
    QFETCH(bool, rightKey);
    QFETCH(int, status);
    NRQ_REQUIRE_AZURITE(peer);

    // The https URL puts the account in front of the endpoint's host and names no port, so curl
    // uses the standard one. The http URL is used as configured.
    const QString base = https ? QStringLiteral("https://%1.%2").arg(peer.account, QUrl(peer.endpoint).host())
                               : peer.httpUrl;
    const QByteArray date = QLocale::c()
                                .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
                                .toLatin1() + " GMT";
    // After the method come the standard headers, one line each and all empty here. The x-ms
    // headers follow in alphabetical order, then the account, and the query parameter on a line of
    // its own. Date and version must equal the headers sent below, or the right key fails too.
    const QByteArray stringToSign = "GET\n\n\n\n\n\n\n\n\n\n\n\nx-ms-date:" + date
                                    + "\nx-ms-version:2017-04-17\n/" + peer.account.toUtf8() + "/\ncomp:list";
    // The configured key is Base64 text, while the HMAC needs the bytes behind it.
    QByteArray key = QByteArray::fromBase64(peer.key.toLatin1());
    // Flipping one bit of the first byte keeps the key's length, so the signature has the right
    // form and the wrong value.
    if (!rightKey)
        key[0] = char(key.at(0) ^ 1);
    const QByteArray signature = QMessageAuthenticationCode::hash(stringToSign, key, QCryptographicHash::Sha256).toBase64();
    // The CA file lets curl check the certificate of the https instance; over plain http it has no
    // effect.
    const Reply r = curl(QStringLiteral("GET"), base + QStringLiteral("/?comp=list"),
                         {QStringLiteral("x-ms-date: ") + QString::fromLatin1(date),
                          QStringLiteral("x-ms-version: 2017-04-17"),
                          QStringLiteral("Authorization: SharedKey %1:%2").arg(peer.account, QString::fromLatin1(signature))},
                         QByteArray(), {QStringLiteral("--cacert"), peer.caFile});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.status, status);
    // Checked for both outcomes, so a 403 from some other server does not pass as a refused
    // signature.
    QVERIFY(r.header("Server").startsWith("Azurite-Blob/3.35.0"));
    if (status == 200)
        QVERIFY2(r.body.contains("<EnumerationResults"), r.body.constData());
    else
        QCOMPARE(r.header("x-ms-error-code"), QByteArray("AuthorizationFailure"));
}

void TestPeers::keystoneLogin_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("status");
    QTest::newRow("right password") << true << 201;
    QTest::newRow("wrong password") << false << 401;
}

// A project-scoped v3 token lists the object store in both regions, and the
// Keystone-checked Swift proxy takes it (and nothing else) for the account.
void TestPeers::keystoneLogin()
{
    QFETCH(bool, rightPassword);
    QFETCH(int, status);
    NRQ_REQUIRE_KEYSTONE(peer);
    NRQ_REQUIRE_SWIFT(swift);

    // User and project both name this domain, because Keystone names are unique only inside a
    // domain.
    const QJsonObject domain{{QStringLiteral("id"), peer.domainId}};
    const QJsonObject user{{QStringLiteral("name"), peer.user}, {QStringLiteral("domain"), domain},
                           {QStringLiteral("password"), rightPassword ? peer.password : peer.password + QStringLiteral("x")}};
    const QJsonObject identity{{QStringLiteral("methods"), QJsonArray{QStringLiteral("password")}},
                               {QStringLiteral("password"), QJsonObject{{QStringLiteral("user"), user}}}};
    const QJsonObject scope{{QStringLiteral("project"),
                             QJsonObject{{QStringLiteral("name"), peer.project}, {QStringLiteral("domain"), domain}}}};
    const QJsonObject auth{{QStringLiteral("auth"), QJsonObject{{QStringLiteral("identity"), identity},
                                                                 {QStringLiteral("scope"), scope}}}};
    // The path is appended directly, so the configured URL has to end with a slash.
    const Reply login = curl(QStringLiteral("POST"), peer.url + QStringLiteral("auth/tokens"),
                             {QStringLiteral("Content-Type: application/json")},
                             QJsonDocument(auth).toJson(QJsonDocument::Compact));
    QVERIFY2(login.error.isEmpty(), qPrintable(login.error));
    // A successful login creates a token, hence 201 and not 200.
    QCOMPARE(login.status, status);
    if (status != 201) {
        QVERIFY(login.header("X-Subject-Token").isEmpty());
        return;
    }
    // Keystone v3 returns the token in this header; the JSON body describes it and carries the
    // service catalog.
    const QByteArray token = login.header("X-Subject-Token");
    QVERIFY(!token.isEmpty());

    // Region to public URL of the object store. A QMap lists its keys in sorted order, so the
    // comparison below holds whatever the catalog's order, provided that the first configured
    // region sorts before the second.
    QMap<QString, QString> publicUrls;
    const QJsonArray catalog = QJsonDocument::fromJson(login.body).object().value(QStringLiteral("token"))
                                   .toObject().value(QStringLiteral("catalog")).toArray();
    for (const QJsonValue& service : catalog) {
        if (service.toObject().value(QStringLiteral("type")).toString() != QLatin1String("object-store"))
            continue;
        for (const QJsonValue& endpoint : service.toObject().value(QStringLiteral("endpoints")).toArray()) {
            const QJsonObject e = endpoint.toObject();
            // A catalog can list a service once per interface; the internal and admin entries
            // would overwrite the public URL of the same region.
            if (e.value(QStringLiteral("interface")).toString() == QLatin1String("public"))
                publicUrls.insert(e.value(QStringLiteral("region")).toString(), e.value(QStringLiteral("url")).toString());
        }
    }
    QCOMPARE(publicUrls.keys(), (QStringList{peer.region, peer.region2}));
    const QString account = publicUrls.value(peer.region);
    QVERIFY2(account.startsWith(peer.swiftUrl + QStringLiteral("/v1/AUTH_")), qPrintable(account));

    Reply r = curl(QStringLiteral("HEAD"), account, {QStringLiteral("X-Auth-Token: ") + QString::fromLatin1(token)});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // A HEAD has no body, and either success code will do.
    QVERIFY2(r.status == 200 || r.status == 204, qPrintable(QString::number(r.status)));
    // Shows that the success above came from the token and not from an account open to everyone.
    r = curl(QStringLiteral("HEAD"), account, {QStringLiteral("X-Auth-Token: not-a-token")});
    QCOMPARE(r.status, 401);
    // A tempauth token of the other proxy means nothing here.
    const Reply tempauth = curl(QStringLiteral("GET"), swift.authUrl,
                                {QStringLiteral("X-Auth-User: ") + swift.user, QStringLiteral("X-Auth-Key: ") + swift.key});
    QCOMPARE(tempauth.status, 200);
    r = curl(QStringLiteral("HEAD"), account,
             {QStringLiteral("X-Auth-Token: ") + QString::fromLatin1(tempauth.header("X-Auth-Token"))});
    QCOMPARE(r.status, 401);
}

namespace {

// How curl logs in: with arguments (a key file), or with "user:password", which goes to
// curl on stdin: every local user reads a process's arguments, and the system's sshd
// takes that password while the peer runs.
struct CurlLogin {
    // Goes on the command line as it stands.
    QStringList arguments;
    // Empty when the arguments alone do the login.
    QString userAndPassword;
};

// curl as an independent SFTP client; -k: its own known-hosts check is not the
// peer's business (the library's host-key checks have tests of their own).
int curlSftp(const NrqTestPeers::SftpPeer &peer, const CurlLogin &login, const QStringList &extra,
             const QString &path, QByteArray *out = nullptr, QString *error = nullptr)
{
    // "-K -" makes curl read options from stdin, which is how the password gets in. A key login
    // uses it too and finds an empty input there.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-k"), QStringLiteral("--noproxy"),
                     QStringLiteral("*"), QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("-K"),
                     QStringLiteral("-")};
    // The path must begin with a slash and be encoded for a URL. It is filled in last, since a
    // later arg() could take a "%20" in it for a place marker.
    args << login.arguments << extra << QStringLiteral("sftp://%1:%2%3").arg(peer.host).arg(peer.port).arg(path);
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!login.userAndPassword.isEmpty())
        p.write("user = \"" + login.userAndPassword.toUtf8() + "\"\n");
    // Curl reads its options up to the end of stdin and does not start the transfer before that.
    p.closeWriteChannel();
    // A timeout or crash gives -1, which no curl exit code equals, so it can't pass for an
    // expected refusal. The two outputs are then left as they were.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

} // namespace

void TestPeers::sftpLogin_data()
{
    QTest::addColumn<QString>("key");      // empty: the password
    QTest::addColumn<bool>("rightSecret");
    // 0 is success, and 67 is curl's code for a refused login. Expecting that very code keeps an
    // unreachable server from passing as a wrong password.
    QTest::addColumn<int>("curlCode");
    QTest::newRow("password") << QString() << true << 0;
    QTest::newRow("wrong password") << QString() << false << 67;
    QTest::newRow("ed25519 key") << QStringLiteral("id_ed25519") << true << 0;
    QTest::newRow("ECDSA key") << QStringLiteral("id_ecdsa") << true << 0;
    // libssh2 signs RSA keys with SHA-1, which OpenSSH 9 refuses.
    QTest::newRow("RSA key") << QStringLiteral("id_rsa") << true << 67;
    QTest::newRow("encrypted key") << QStringLiteral("id_ed25519_encrypted") << true << 0;
    // The passphrase fails on the client while it opens the key file, and curl reports that as a
    // refused login too.
    QTest::newRow("encrypted key, wrong passphrase") << QStringLiteral("id_ed25519_encrypted") << false << 67;
}

void TestPeers::sftpLogin()
{
    QFETCH(QString, key);
    QFETCH(bool, rightSecret);
    QFETCH(int, curlCode);
    NRQ_REQUIRE_SFTP(peer);

    CurlLogin login;
    if (key.isEmpty()) {
        login.userAndPassword = peer.user + QLatin1Char(':') + (rightSecret ? peer.password : QStringLiteral("wrong"));
    } else {
        // The user name ends in a colon, so curl takes the password as empty and does not ask for
        // one. With an empty --pubkey the public key is derived from the private file.
        login.arguments << QStringLiteral("-u") << peer.user + QLatin1Char(':') << QStringLiteral("--key")
                        << peer.keys + QLatin1Char('/') + key << QStringLiteral("--pubkey") << QString();
        // The file name decides whether a passphrase is passed, so an encrypted key needs this
        // ending.
        if (key.endsWith(QLatin1String("encrypted")))
            login.arguments << QStringLiteral("--pass") << (rightSecret ? peer.keyPassphrase : QStringLiteral("wrong"));
    }
    QString error;
    // The slash at the end makes curl list the folder, a small request that needs a login; the
    // listing itself is thrown away.
    QCOMPARE(curlSftp(peer, login, {QStringLiteral("-o"), QStringLiteral("/dev/null")}, peer.root + QLatin1Char('/'),
                      nullptr, &error),
             curlCode);
}

void TestPeers::sftpRoundTrip()
{
    NRQ_REQUIRE_SFTP(peer);
    CurlLogin login;
    login.userAndPassword = peer.user + QLatin1Char(':') + peer.password;
    const QString folder = peer.root + QLatin1Char('/') + NrqTestPeers::uniqueName(QStringLiteral("smoke"));
    QTemporaryDir dir;
    QFile local(dir.filePath(QStringLiteral("data.bin")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(sampleBytes());
    // Closing flushes the data to disk, where curl, a process of its own, reads it.
    local.close();

    QString error;
    // The folder does not exist yet, and --ftp-create-dirs makes it during the upload. The "%20"
    // in the URL becomes a blank in the stored name.
    QCOMPARE(curlSftp(peer, login, {QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"), local.fileName()},
                      folder + QStringLiteral("/a%20b.bin"), nullptr, &error),
             0);
    QByteArray listing;
    QCOMPARE(curlSftp(peer, login, {}, folder + QLatin1Char('/'), &listing), 0);
    // The name closes each line of the listing, so the blank before it and the line break after it
    // rule out a longer name.
    QVERIFY2(listing.contains(" a b.bin\n"), listing.constData());
    // The server writes as the test user, and the storage is the user's own folder on disk.
    QCOMPARE(QFileInfo(folder + QStringLiteral("/a b.bin")).owner(), peer.user);
    QByteArray got;
    QCOMPARE(curlSftp(peer, login, {}, folder + QStringLiteral("/a%20b.bin"), &got), 0);
    // Equal bytes after upload and download show that neither side changed line endings or zero
    // bytes.
    QCOMPARE(got, sampleBytes());
    // The -Q commands run on the server and take plain paths, so the blank is written as it is and
    // quoted. The file is removed first because rmdir needs an empty folder, and -I leaves out the
    // listing that would follow.
    QCOMPARE(curlSftp(peer, login,
                      {QStringLiteral("-Q"), QStringLiteral("rm \"%1/a b.bin\"").arg(folder), QStringLiteral("-Q"),
                       QStringLiteral("rmdir \"%1\"").arg(folder), QStringLiteral("-I")},
                      peer.root + QLatin1Char('/'), nullptr, &error),
             0);
    // Looks at the disk directly, so the removal does not rest on curl's word alone.
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(TestPeers)
#include "tst_peers.moc"
