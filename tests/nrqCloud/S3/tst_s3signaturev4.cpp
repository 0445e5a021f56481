// Version-4 signing checked against known answers: AWS's published examples and
// vectors computed with botocore's S3SigV4Auth and S3SigV4QueryAuth for the same
// keys, time, headers and query.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"

#include "onewaydevice.h"
#include "s3signingfixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace NrqTest;

namespace {

// Every engine here signs with version 4.
class Signer : public S3Signer
{
public:
    explicit Signer(Type type = TypeS3Compatible)
        : S3Signer(Config::S3::SignatureV4, type)
    {
    }
};

// A random-access device that refuses to go back once it has been read.
class NoRewindBuffer : public QBuffer
{
public:
    bool seek(qint64 position) override
    {
        return position == pos() || (pos() == 0 && QBuffer::seek(position));
    }
};

} // namespace

Q_DECLARE_METATYPE(CloudHttp::CloudHttpPrivate::RequestType)

class TestS3SignatureV4 : public QObject
{
    Q_OBJECT

private slots:
    void uriEncode_data();
    void uriEncode();
    void queryTextKeepsPercent();
    void urlQueryEncodeWritesEmptyValueAsName();

    void publishedExamples_data();
    void publishedExamples();

    void request_data();
    void request();

    void bodyHashStartsAtDevicePositionAndRestoresIt();
    void oneWayBodyIsNotRead_data();
    void oneWayBodyIsNotRead();
    void unusableBodyIsAnError_data();
    void unusableBodyIsAnError();
    void callerDateAndPayloadHashAreKept();
    void resigningReplacesAuthorization();
    void canonicalFormIsSorted_data();
    void canonicalFormIsSorted();
    void callerHeadersInAnyCase();
    void defaultRegionWhenNotUsingRegion();
    void oneClockReadingPerSignature();
    void unknownVersionGivesNothing();

    void presignedLink_data();
    void presignedLink();
    void presignedLinkRefused_data();
    void presignedLinkRefused();
    void presignedLinkExpiryBounds_data();
    void presignedLinkExpiryBounds();
    void presignedLinkPathFollowsAddressing();
};

void TestS3SignatureV4::uriEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodeSlash");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("unreserved kept") << "AZaz09-._~" << true << "AZaz09-._~";
    QTest::newRow("slash kept") << QStringLiteral("a b/\u00e9~") << false << "a%20b/%C3%A9~";
    QTest::newRow("slash encoded") << QStringLiteral("a b/\u00e9~") << true << "a%20b%2F%C3%A9~";
    QTest::newRow("outside BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << false << "%F0%9F%98%80";
    QTest::newRow("reserved") << "+%=&?#:@!$'()*,;" << false
                              << "%2B%25%3D%26%3F%23%3A%40%21%24%27%28%29%2A%2C%3B";
    QTest::newRow("control byte padded") << QString(QChar(0x0a)) << false << "%0A";
}

void TestS3SignatureV4::uriEncode()
{
    QFETCH(QString, text);
    QFETCH(bool, encodeSlash);
    QFETCH(QString, expected);
    QCOMPARE(CloudAmazonS3LikePrivate::uriEncode(text, encodeSlash), expected);
}

// A "%" of a key must reach the service as it stands, also before two hex digits.
void TestS3SignatureV4::queryTextKeepsPercent()
{
    QUrlQuery query;
    query.addQueryItem("prefix", CloudAmazonS3LikePrivate::queryText("a%41b%/c%25"));
    QCOMPARE(query.queryItemValue("prefix", QUrl::FullyDecoded), QStringLiteral("a%41b%/c%25"));
    Signer signer;
    QVERIFY(signer.canonicalRequestAws4(CloudHttp::CloudHttpPrivate::GET, "/bkt/", query, {}, false)
                .contains("\nprefix=a%2541b%25%2Fc%2525\n"));
    QCOMPARE(CloudAmazonS3LikePrivate::urlQueryEncode(query, false).toString(QUrl::FullyEncoded),
             QStringLiteral("prefix=a%2541b%25/c%2525"));
}

void TestS3SignatureV4::urlQueryEncodeWritesEmptyValueAsName()
{
    const QUrlQuery encoded =
        CloudAmazonS3LikePrivate::urlQueryEncode(queryOf({"uploads", "", "prefix", "100%/"}), false);
    QCOMPARE(encoded.toString(QUrl::FullyEncoded), QStringLiteral("uploads&prefix=100%25/"));
}

// AWS's examples for examplebucket, signed without a user agent.
void TestS3SignatureV4::publishedExamples_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("signature");

    const QString host = QStringLiteral("examplebucket.s3.amazonaws.com");
    QTest::newRow("GET object")
        << CloudHttp::CloudHttpPrivate::GET << "/test.txt" << QStringList()
        << QStringList{"Host", host, "Range", "bytes=0-9", "x-amz-content-sha256", EmptySha256,
                       "x-amz-date", "20130524T000000Z"}
        << QByteArray("f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    QTest::newRow("PUT object")
        << CloudHttp::CloudHttpPrivate::PUT << "/test$file.text" << QStringList()
        << QStringList{"Date", "Fri, 24 May 2013 00:00:00 GMT", "Host", host,
                       "x-amz-content-sha256",
                       "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
                       "x-amz-date", "20130524T000000Z", "x-amz-storage-class",
                       "REDUCED_REDUNDANCY"}
        << QByteArray("98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
    QTest::newRow("GET lifecycle")
        << CloudHttp::CloudHttpPrivate::GET << "/" << QStringList{"lifecycle", ""}
        << QStringList{"Host", host, "x-amz-content-sha256", EmptySha256, "x-amz-date",
                       "20130524T000000Z"}
        << QByteArray("fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
    QTest::newRow("GET bucket")
        << CloudHttp::CloudHttpPrivate::GET << "/" << QStringList{"max-keys", "2", "prefix", "J"}
        << QStringList{"Host", host, "x-amz-content-sha256", EmptySha256, "x-amz-date",
                       "20130524T000000Z"}
        << QByteArray("34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

void TestS3SignatureV4::publishedExamples()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(QString, uri);
    QFETCH(QStringList, query);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, signature);

    Signer signer;
    signer.fixClock(utc("2013-05-24T00:00:00"));
    QCOMPARE(signer.signatureAws4Hash(type, uri, queryOf(query), headersOf(headers),
                                      QStringLiteral("us-east-1"), false),
             signature);
}

// Path style on http://127.0.0.1:9000/, at 2026-12-16 19:32:07 UTC; "Host" carries the port.
void TestS3SignatureV4::request_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("canonical");
    QTest::addColumn<QByteArray>("stringToSign");
    QTest::addColumn<QByteArray>("signedHeaders");
    QTest::addColumn<QByteArray>("signature");

    const QByteArray plainHeaders = "host;user-agent;x-amz-content-sha256;x-amz-date";
    const QByteArray fixedHeaders =
        "host:127.0.0.1:9000\nuser-agent:PelloxTest/1.0\nx-amz-content-sha256:" + EmptySha256
        + "\nx-amz-date:20261216T193207Z\n";

    QTest::newRow("GET with blank")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/photos/a b.jpg" << QStringList()
        << QStringList() << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/photos/a%20b.jpg"
        << "GET\n/bkt/photos/a%20b.jpg\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "603c2d1489d1cd31734aa364605a41a2af52c4d0a249b63fb371d793a071ee84")
        << plainHeaders
        << QByteArray("d4925374496b3405d8cd9b79c7d07647d1698538366b3bd228ad59f4ab347a51");

    QTest::newRow("ranged GET of odd key")
        << CloudHttp::CloudHttpPrivate::GET << "bkt"
        << QString::fromUtf8("/dir/\xC3\xBCmlaut+plus%pct \xF0\x9F\x98\x80.bin") << QStringList()
        << QStringList{"Range", "bytes=0-99"} << QByteArray() << "eu-west-1"
        << "http://127.0.0.1:9000/bkt/dir/%C3%BCmlaut%2Bplus%25pct%20%F0%9F%98%80.bin"
        << "GET\n/bkt/dir/%C3%BCmlaut%2Bplus%25pct%20%F0%9F%98%80.bin\n\nhost:127.0.0.1:9000\n"
           "range:bytes=0-99\nuser-agent:PelloxTest/1.0\nx-amz-content-sha256:" + EmptySha256
               + "\nx-amz-date:20261216T193207Z\n\nhost;range;user-agent;x-amz-content-sha256;"
                 "x-amz-date\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/eu-west-1/s3/aws4_request\n"
                      "ff80c8175b1921a3fe6a5da3e971f490d0d070ed5025e7a444e93592475c1a6d")
        << QByteArray("host;range;user-agent;x-amz-content-sha256;x-amz-date")
        << QByteArray("86152e76c027ae5d51e0bbb0c49e7af642bd5fc48dc840fe06f81f1ac0c1b564");

    QTest::newRow("PUT with body and metadata")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/up/file.txt" << QStringList()
        << QStringList{"Content-Type", "text/plain", "x-amz-meta-nr-realsize", "21"}
        << QByteArray("Welcome to Amazon S3.") << "us-east-1"
        << "http://127.0.0.1:9000/bkt/up/file.txt"
        << QByteArray("PUT\n/bkt/up/file.txt\n\ncontent-type:text/plain\nhost:127.0.0.1:9000\n"
                      "user-agent:PelloxTest/1.0\nx-amz-content-sha256:"
                      "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072\n"
                      "x-amz-date:20261216T193207Z\nx-amz-meta-nr-realsize:21\n\n"
                      "content-type;host;user-agent;x-amz-content-sha256;x-amz-date;"
                      "x-amz-meta-nr-realsize\n"
                      "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072")
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "6ecd7ce0147209a30f3720cb9f23b359ba4cffc1327384ca1c99acc24d80d38f")
        << QByteArray("content-type;host;user-agent;x-amz-content-sha256;x-amz-date;"
                      "x-amz-meta-nr-realsize")
        << QByteArray("c9882dfee270019347fb08f84cf436bd89929156e40c995ff3692b753554e844");

    QTest::newRow("PUT of 0 bytes")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/empty" << QStringList()
        << QStringList{"Content-Type", "binary/octet-stream"} << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/empty"
        << "PUT\n/bkt/empty\n\ncontent-type:binary/octet-stream\n" + fixedHeaders
               + "\ncontent-type;" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "9bc2d32ae8fd4a279df48143998ea9ffa0aa8f3fd4b978d2037d3c1d59c2a7e2")
        << "content-type;" + plainHeaders
        << QByteArray("46851059c0063731cf7f282c77c3755af54f5ad25f551ed04675af1ce342fefd");

    QTest::newRow("listing query")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/"
        << QStringList{"delimiter", "/", "marker", "a b/c", "max-keys", "1000", "prefix",
                       QString::fromUtf8("100%/\xC3\xBC+")}
        << QStringList() << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/?delimiter=/&marker=a%20b/c&max-keys=1000&prefix=100%25/%C3%BC%2B"
        << "GET\n/bkt/\ndelimiter=%2F&marker=a%20b%2Fc&max-keys=1000&prefix=100%25%2F%C3%BC%2B\n"
               + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "2720f96c6414308d73778c82ecafa3871ccf130622e48c2631c1f23a4991f042")
        << plainHeaders
        << QByteArray("4a5db433028f513b19c15b97e066930eea227bde39725970256507972976cd85");

    QTest::newRow("initiate multipart")
        << CloudHttp::CloudHttpPrivate::POST << "bkt" << "/big.bin" << QStringList{"uploads", ""}
        << QStringList{"Content-Type", "binary/octet-stream"} << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/big.bin?uploads"
        << "POST\n/bkt/big.bin\nuploads=\ncontent-type:binary/octet-stream\n" + fixedHeaders
               + "\ncontent-type;" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "2b14ccae080ee5557d0834e769aa34b671a47c2ff8f29314c05d152be0674979")
        << "content-type;" + plainHeaders
        << QByteArray("574dc82f4323ebd923b0204fdda5981cab1274e77d48ecc5ef8b972eb45bbb7f");

    QTest::newRow("upload part")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/big.bin"
        << QStringList{"partNumber", "3", "uploadId", "u.1~x"}
        << QStringList{"Content-Type", "x-application/octet-stream"}
        << QByteArray("\x00\x01part-data", 11) << "us-east-1"
        << "http://127.0.0.1:9000/bkt/big.bin?partNumber=3&uploadId=u.1~x"
        << QByteArray("PUT\n/bkt/big.bin\npartNumber=3&uploadId=u.1~x\n"
                      "content-type:x-application/octet-stream\nhost:127.0.0.1:9000\n"
                      "user-agent:PelloxTest/1.0\nx-amz-content-sha256:"
                      "1abf35bf488e0a832b0880fb034981a36c0c42c2cc1c778f29f756e2139397f8\n"
                      "x-amz-date:20261216T193207Z\n\n"
                      "content-type;host;user-agent;x-amz-content-sha256;x-amz-date\n"
                      "1abf35bf488e0a832b0880fb034981a36c0c42c2cc1c778f29f756e2139397f8")
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "04a3085bb54692d10830f740ed7f8d8e95d78d5dda3b7131644a21fd3f7e7494")
        << "content-type;" + plainHeaders
        << QByteArray("8e04d6dd6d2a3f57f2f76c764591714ae3a9e121a548c5ab4a6de1d1e373848b");

    QTest::newRow("bucket list")
        << CloudHttp::CloudHttpPrivate::GET << "" << "/" << QStringList() << QStringList()
        << QByteArray() << "us-east-1" << "http://127.0.0.1:9000/"
        << "GET\n/\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "08d71953a0da70e7242d8fb1dfbcdcfea2eeb00a413bd1bb5b6d1e08b8c5627a")
        << plainHeaders
        << QByteArray("e67db7129e0e912510acaef9aeaa311f1920140eb2b14db50c1e0edfacc03464");

    QTest::newRow("dot segments kept")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/a/../b/./c" << QStringList()
        << QStringList() << QByteArray() << "us-east-1" << "http://127.0.0.1:9000/bkt/a/../b/./c"
        << "GET\n/bkt/a/../b/./c\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "684a56b41189f48a8ea67ef62c470368d6d51340c89968dc435f0a3b27f3a52e")
        << plainHeaders
        << QByteArray("909a223c96d2671c8da5f53a16d0d9aa2e3d55c7091d270de88cf38fac8b18ea");
}

void TestS3SignatureV4::request()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(QString, bucket);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, body);
    QFETCH(QString, region);
    QFETCH(QString, url);
    QFETCH(QByteArray, canonical);
    QFETCH(QByteArray, stringToSign);
    QFETCH(QByteArray, signedHeaders);
    QFETCH(QByteArray, signature);

    Signer signer;
    signer.setRegion(region);
    signer.fixClock(utc("2026-12-16T19:32:07"));

    QSharedPointer<QIODevice> device;
    if (type == CloudHttp::CloudHttpPrivate::PUT || type == CloudHttp::CloudHttpPrivate::POST) {
        auto* buffer = new QBuffer();
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        device.reset(buffer);
    }
    CloudAmazonS3LikePrivate::Headers sent = headersOf(headers);
    const auto request = signer.signature(type, bucket, path, queryOf(query), sent, true, device,
                                          body.size());

    QCOMPARE(request.first.toString(QUrl::FullyEncoded), url);
    QCOMPARE(request.second, sent);
    QCOMPARE(sent.value("Host"), QByteArray("127.0.0.1:9000"));
    QCOMPARE(sent.value("User-Agent"), QByteArray("PelloxTest/1.0"));

    const QByteArray authorization = sent.value("Authorization");
    QVERIFY(authorization.startsWith("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20261216/"
                                     + region.toUtf8() + "/s3/aws4_request, "));
    QCOMPARE(authorizationPart(authorization, "SignedHeaders"), signedHeaders);
    QCOMPARE(authorizationPart(authorization, "Signature"), signature);

    sent.remove("Authorization");
    const QString uri = bucket.isEmpty() ? path : QLatin1Char('/') + bucket + path;
    QCOMPARE(signer.canonicalRequestAws4(type, uri, queryOf(query), sent, false), canonical);
    QCOMPARE(signer.string2signAws4(type, uri, queryOf(query), sent, region, false), stringToSign);
}

void TestS3SignatureV4::bodyHashStartsAtDevicePositionAndRestoresIt()
{
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    auto* buffer = new QBuffer();
    buffer->setData(QByteArray("skip-me|") + QByteArray(200000, 'x'));
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(8);
    QSharedPointer<QIODevice> device(buffer);

    CloudAmazonS3LikePrivate::Headers headers;
    signer.signature(CloudHttp::CloudHttpPrivate::PUT, "bkt", "/k", QUrlQuery(), headers, true,
                     device, 200000);
    QCOMPARE(headers.value("x-amz-content-sha256"),
             QCryptographicHash::hash(QByteArray(200000, 'x'), QCryptographicHash::Sha256).toHex());
    QCOMPARE(device->pos(), qint64(8));
}

// A one-way body would be gone after a digest: it is sent as "UNSIGNED-PAYLOAD".
void TestS3SignatureV4::oneWayBodyIsNotRead_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("PUT") << CloudHttp::CloudHttpPrivate::PUT << qint64(100000)
                         << QByteArray("UNSIGNED-PAYLOAD");
    QTest::newRow("POST") << CloudHttp::CloudHttpPrivate::POST << qint64(100000)
                          << QByteArray("UNSIGNED-PAYLOAD");
    QTest::newRow("PUT of 0 bytes") << CloudHttp::CloudHttpPrivate::PUT << qint64(0) << EmptySha256;
}

void TestS3SignatureV4::oneWayBodyIsNotRead()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(qint64, size);
    QFETCH(QByteArray, payload);
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    auto* device = new OneWayDevice(QByteArray(int(size), 'x'));
    QSharedPointer<QIODevice> body(device);
    CloudAmazonS3LikePrivate::Headers headers;
    signer.signature(type, "bkt", "/k", QUrlQuery(), headers, true, body, size);
    QCOMPARE(device->taken(), qint64(0));
    QCOMPARE(headers.value("x-amz-content-sha256"), payload);
    CloudAmazonS3LikePrivate::Headers unsigned_ = headers;
    unsigned_.remove("Authorization");
    QVERIFY(signer.canonicalRequestAws4(type, "/bkt/k", QUrlQuery(), unsigned_, false)
                .endsWith("\n" + payload));
}

// A body that is not all there, or that cannot be read again, fails before anything is sent.
void TestS3SignatureV4::unusableBodyIsAnError_data()
{
    QTest::addColumn<bool>("rewinds");
    QTest::addColumn<qint64>("size");
    QTest::newRow("cannot seek back") << false << qint64(5);
    QTest::newRow("fewer bytes than announced") << true << qint64(6);
}

void TestS3SignatureV4::unusableBodyIsAnError()
{
    QFETCH(bool, rewinds);
    QFETCH(qint64, size);
    Signer signer;
    QBuffer* buffer = rewinds ? new QBuffer() : new NoRewindBuffer();
    buffer->setData("hello");
    QVERIFY(buffer->open(QIODevice::ReadOnly));
    QSharedPointer<QIODevice> body(buffer);
    CloudAmazonS3LikePrivate::Headers headers;
    QVERIFY_EXCEPTION_THROWN(signer.signature(CloudHttp::CloudHttpPrivate::PUT, "bkt", "/k",
                                              QUrlQuery(), headers, true, body, size),
                             Exception::InvalidArgument);
    QVERIFY(!headers.contains("Authorization"));
}

void TestS3SignatureV4::callerDateAndPayloadHashAreKept()
{
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    CloudAmazonS3LikePrivate::Headers headers{{"x-amz-date", "20261216T000001Z"},
                                              {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"},
                                              {"Host", "elsewhere"}};
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt", "/k", QUrlQuery(), headers, true,
                     QSharedPointer<QIODevice>(), 0);
    QCOMPARE(headers.value("x-amz-date"), QByteArray("20261216T000001Z"));
    QCOMPARE(headers.value("x-amz-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
    QCOMPARE(headers.value("Host"), QByteArray("127.0.0.1:9000"));
}

// Signing the same map twice gives the same signature, not one over the old value.
void TestS3SignatureV4::resigningReplacesAuthorization()
{
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    CloudAmazonS3LikePrivate::Headers headers;
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "", "/", QUrlQuery(), headers, true,
                     QSharedPointer<QIODevice>(), 0);
    const QByteArray first = headers.value("Authorization");
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "", "/", QUrlQuery(), headers, true,
                     QSharedPointer<QIODevice>(), 0);
    QCOMPARE(headers.value("Authorization"), first);
    QCOMPARE(authorizationPart(first, "SignedHeaders"),
             QByteArray("host;user-agent;x-amz-content-sha256;x-amz-date"));
}

// Callers give query items and headers in any order and letter case; the signer sorts
// and lower-cases them. Answers from botocore's S3SigV4Auth for the same request.
void TestS3SignatureV4::canonicalFormIsSorted_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("canonical");
    QTest::addColumn<QByteArray>("signature");

    const QStringList plain{"Host", "127.0.0.1:9000", "User-Agent", "PelloxTest/1.0",
                            "x-amz-content-sha256", EmptySha256, "x-amz-date", "20261216T193207Z"};
    const QByteArray plainLines = "host:127.0.0.1:9000\nuser-agent:PelloxTest/1.0\n"
                                  "x-amz-content-sha256:" + EmptySha256
                                  + "\nx-amz-date:20261216T193207Z\n";
    const QByteArray plainNames = "host;user-agent;x-amz-content-sha256;x-amz-date";

    QTest::newRow("query out of order")
        << CloudHttp::CloudHttpPrivate::GET << "/bkt/"
        << QStringList{"prefix", "a", "delimiter", "/", "max-keys", "10"} << plain
        << "GET\n/bkt/\ndelimiter=%2F&max-keys=10&prefix=a\n" + plainLines + "\n" + plainNames
               + "\n" + EmptySha256
        << QByteArray("514252fb4d1d6040c161f33f66bad327788327a66babf84521a07f16bf5164e5");
    QTest::newRow("same name ordered by value")
        << CloudHttp::CloudHttpPrivate::GET << "/bkt/k" << QStringList{"b", "2", "a", "2", "a", "1"}
        << plain
        << "GET\n/bkt/k\na=1&a=2&b=2\n" + plainLines + "\n" + plainNames + "\n" + EmptySha256
        << QByteArray("c04a9bbdafffe03c632c8e91b9b9c7dc332a103fd871953b0b3fa5e75c72eca7");
    QTest::newRow("ordered by encoded name")
        << CloudHttp::CloudHttpPrivate::GET << "/bkt/k"
        << QStringList{"b", "", "A~", "x", "a b", "y", "%", "z"} << plain
        << "GET\n/bkt/k\n%25=z&A~=x&a%20b=y&b=\n" + plainLines + "\n" + plainNames + "\n"
               + EmptySha256
        << QByteArray("8e95f76a52df3ec91dbb63e24397b2dac04ceccb3f67f71e66b934444b4e96cc");
    QTest::newRow("mixed-case headers")
        << CloudHttp::CloudHttpPrivate::PUT << "/bkt/k" << QStringList()
        << QStringList{"CONTENT-TYPE", "text/plain", "Host", "127.0.0.1:9000", "User-Agent",
                       "PelloxTest/1.0", "X-Amz-Content-SHA256", EmptySha256, "X-Amz-Meta-Zeta",
                       "z", "x-amz-date", "20261216T193207Z"}
        << "PUT\n/bkt/k\n\ncontent-type:text/plain\n" + plainLines + "x-amz-meta-zeta:z\n\n"
               "content-type;" + plainNames + ";x-amz-meta-zeta\n" + EmptySha256
        << QByteArray("39459a7965e563d1d1cd9849d29bc2d8ed81e2d8d83cf3e8cc1326da55765ef4");
    QTest::newRow("values trimmed and folded")
        << CloudHttp::CloudHttpPrivate::GET << "/bkt/k" << QStringList()
        << plain + QStringList{"x-amz-meta-a", "  a   b  ", "x-amz-meta-b", "a\t b"}
        << "GET\n/bkt/k\n\n" + plainLines + "x-amz-meta-a:a b\nx-amz-meta-b:a b\n\n" + plainNames
               + ";x-amz-meta-a;x-amz-meta-b\n" + EmptySha256
        << QByteArray("7e70300b6610559b82b26cb4dd13864b21377833005e35b181b54e6adb02451e");
    // Sent as two lines in map order, which the server joins in that order.
    QTest::newRow("names differing in case joined")
        << CloudHttp::CloudHttpPrivate::GET << "/bkt/k" << QStringList()
        << plain + QStringList{"X-Amz-Meta-M", "2", "x-amz-meta-m", "1"}
        << "GET\n/bkt/k\n\n" + plainLines + "x-amz-meta-m:2,1\n\n" + plainNames
               + ";x-amz-meta-m\n" + EmptySha256
        << QByteArray("e68454bab8dbcb6983b9997c82f5fdd5033d568e6cf27258272b4cad52d2f7e7");
}

void TestS3SignatureV4::canonicalFormIsSorted()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(QString, uri);
    QFETCH(QStringList, query);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, canonical);
    QFETCH(QByteArray, signature);

    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    QCOMPARE(signer.canonicalRequestAws4(type, uri, queryOf(query), headersOf(headers), false),
             canonical);
    QCOMPARE(signer.signatureAws4Hash(type, uri, queryOf(query), headersOf(headers),
                                      QStringLiteral("us-east-1"), false),
             signature);
}

// Headers the caller set in another letter case are found, not added a second time.
void TestS3SignatureV4::callerHeadersInAnyCase()
{
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    CloudAmazonS3LikePrivate::Headers headers{{"X-Amz-Date", "20261216T193207Z"},
                                              {"X-Amz-Content-Sha256", EmptySha256},
                                              {"host", "elsewhere"},
                                              {"user-agent", "other"},
                                              {"authorization", "stale"}};
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt", "/photos/a b.jpg", QUrlQuery(),
                     headers, true, QSharedPointer<QIODevice>(), 0);
    QCOMPARE(headers.keys(), (QList<QByteArray>{"Authorization", "Host", "User-Agent",
                                                "X-Amz-Content-Sha256", "X-Amz-Date"}));
    // The same request as the "GET with blank" row.
    QCOMPARE(authorizationPart(headers.value("Authorization"), "Signature"),
             QByteArray("d4925374496b3405d8cd9b79c7d07647d1698538366b3bd228ad59f4ab347a51"));
}

void TestS3SignatureV4::defaultRegionWhenNotUsingRegion()
{
    Signer signer;
    signer.setRegion(QStringLiteral("eu-west-1"));
    signer.fixClock(utc("2026-12-16T19:32:07"));
    CloudAmazonS3LikePrivate::Headers regional;
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "", "/", QUrlQuery(), regional, false,
                     QSharedPointer<QIODevice>(), 0);
    // Same request as the "bucket list" row, which is signed for us-east-1.
    QCOMPARE(authorizationPart(regional.value("Authorization"), "Signature"),
             QByteArray("e67db7129e0e912510acaef9aeaa311f1920140eb2b14db50c1e0edfacc03464"));
}

// A clock that moves past midnight between two readings must not split the date.
void TestS3SignatureV4::oneClockReadingPerSignature()
{
    Signer signer;
    signer.setRegion(QStringLiteral("eu-west-1"));
    int readings = 0;
    const QDateTime first = utc("2026-12-16T19:32:07");
    signer.setClock([&readings, first] { return first.addDays(readings++); });
    CloudAmazonS3LikePrivate::Headers headers{{"Range", "bytes=0-99"}};
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt",
                     QString::fromUtf8("/dir/\xC3\xBCmlaut+plus%pct \xF0\x9F\x98\x80.bin"),
                     QUrlQuery(), headers, true, QSharedPointer<QIODevice>(), 0);
    QCOMPARE(readings, 1);
    QCOMPARE(headers.value("x-amz-date"), QByteArray("20261216T193207Z"));
    QCOMPARE(authorizationPart(headers.value("Authorization"), "Signature"),
             QByteArray("86152e76c027ae5d51e0bbb0c49e7af642bd5fc48dc840fe06f81f1ac0c1b564"));
}

void TestS3SignatureV4::unknownVersionGivesNothing()
{
    Signer signer;
    signer.setSignature(static_cast<CloudAmazonS3LikePrivate::Signature>(7));
    CloudAmazonS3LikePrivate::Headers headers;
    const auto request = signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt", "/k",
                                          QUrlQuery(), headers, true, QSharedPointer<QIODevice>(), 0);
    QVERIFY(request.first.isEmpty());
    QVERIFY(request.second.isEmpty());
    QVERIFY(signer.signUrl("bkt", "/k", false, QDateTime::currentDateTimeUtc().addSecs(60)).isEmpty());
}

// Expected signatures from botocore's S3SigV4QueryAuth at 2026-12-16 19:32:07 UTC.
void TestS3SignatureV4::presignedLink_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("pathStyle");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("link");

    QTest::newRow("path style with port")
        << "http://127.0.0.1:9000/" << true << "us-east-1"
        << QString::fromUtf8("/a b+%\xC3\xBC.txt") << false << qint64(3600)
        << "http://127.0.0.1:9000/bkt/a%20b%2B%25%C3%BC.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
           "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE/20261216/us-east-1/s3/aws4_request"
           "&X-Amz-Date=20261216T193207Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host"
           "&X-Amz-Signature=8ffa549064047fe3b2d655e2f8e292bfa1ac04557cc90f6170a35ea8b4318481";
    QTest::newRow("virtual host, a week")
        << "http://s3.localhost:9000/" << false << "eu-central-1" << "/k x" << false
        << qint64(604800)
        << "http://bkt.s3.localhost:9000/k%20x?X-Amz-Algorithm=AWS4-HMAC-SHA256"
           "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE/20261216/eu-central-1/s3/aws4_request"
           "&X-Amz-Date=20261216T193207Z&X-Amz-Expires=604800&X-Amz-SignedHeaders=host"
           "&X-Amz-Signature=07e5f4b5b5cee0910cf6d661442c9c84b79e84fdb3266c072e41585309e7b4ff";
    QTest::newRow("ssl flag decides the scheme")
        << "http://s3.amazonaws.com/" << false << "us-east-1" << "/test.txt" << true
        << qint64(86400)
        << "https://bkt.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
           "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE/20261216/us-east-1/s3/aws4_request"
           "&X-Amz-Date=20261216T193207Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
           "&X-Amz-Signature=72fe97e9d7a09069aaa6a842dacabe378e9a6b19ba5cbfe1fc595616aae7318b";
}

void TestS3SignatureV4::presignedLink()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, pathStyle);
    QFETCH(QString, region);
    QFETCH(QString, path);
    QFETCH(bool, ssl);
    QFETCH(qint64, seconds);
    QFETCH(QString, link);

    Signer signer;
    signer.setEndpoint(QUrl(endpoint));
    signer.setUsePathStyle(pathStyle);
    signer.setRegion(region);
    const QDateTime now = utc("2026-12-16T19:32:07");
    signer.fixClock(now);

    QCOMPARE(signer.signUrl("bkt", path, ssl, now.addSecs(seconds)), link);
}

void TestS3SignatureV4::presignedLinkRefused_data()
{
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("msecs");

    QTest::newRow("empty bucket") << "" << "/k" << qint64(60000);
    QTest::newRow("empty path") << "bkt" << "" << qint64(60000);
    QTest::newRow("expiry now") << "bkt" << "/k" << qint64(0);
    QTest::newRow("expiry past") << "bkt" << "/k" << qint64(-1);
    QTest::newRow("under a second") << "bkt" << "/k" << qint64(999);
    QTest::newRow("over a week") << "bkt" << "/k" << qint64(604801000);
}

void TestS3SignatureV4::presignedLinkRefused()
{
    QFETCH(QString, bucket);
    QFETCH(QString, path);
    QFETCH(qint64, msecs);
    Signer signer;
    const QDateTime now = utc("2026-12-16T19:32:07");
    signer.fixClock(now);
    QVERIFY(signer.signUrl(bucket, path, false, now.addMSecs(msecs)).isNull());
}

// The shortest and the longest accepted expiry, counted in whole seconds.
void TestS3SignatureV4::presignedLinkExpiryBounds_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("expires");

    QTest::newRow("one second") << qint64(1000) << "X-Amz-Expires=1&";
    QTest::newRow("a week and a fraction") << qint64(604800999) << "X-Amz-Expires=604800&";
}

void TestS3SignatureV4::presignedLinkExpiryBounds()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, expires);
    Signer signer;
    const QDateTime now = utc("2026-12-16T19:32:07");
    signer.fixClock(now);
    const QString link = signer.signUrl("bkt", "/k", false, now.addMSecs(msecs));
    QVERIFY2(link.contains(expires), qPrintable(link));
}

// The AWS example key (examplebucket, 2013-05-24, a day) reproduces its published signature.
void TestS3SignatureV4::presignedLinkPathFollowsAddressing()
{
    Signer signer;
    signer.setEndpoint(QUrl(QStringLiteral("https://s3.amazonaws.com/")));
    signer.setUsePathStyle(false);
    signer.setRegion(QStringLiteral("us-east-1"));
    const QDateTime now = utc("2013-05-24T00:00:00");
    signer.fixClock(now);
    const QString link = signer.signUrl("examplebucket", "/test.txt", true, now.addSecs(86400));
    QVERIFY2(link.startsWith(QLatin1String("https://examplebucket.s3.amazonaws.com/test.txt?")),
             qPrintable(link));
    QVERIFY(link.endsWith(
        QLatin1String("X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404")));

    // A bucket whose name the host happens to contain is still written into a path-style link.
    signer.setEndpoint(QUrl(QStringLiteral("https://examplebucket.storage.test/")));
    signer.setUsePathStyle(true);
    const QString pathLink = signer.signUrl("examplebucket", "/test.txt", true, now.addSecs(60));
    QVERIFY2(pathLink.startsWith(
                 QLatin1String("https://examplebucket.storage.test/examplebucket/test.txt?")),
             qPrintable(pathLink));
}

QTEST_GUILESS_MAIN(TestS3SignatureV4)
#include "tst_s3signaturev4.moc"
