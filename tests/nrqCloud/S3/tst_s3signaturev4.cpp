// Version-4 signing checked against known answers: AWS's published examples and
// vectors computed with botocore's S3SigV4Auth and S3SigV4QueryAuth for the same
// keys, time, headers and query.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/cloudconfignames.h"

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
    void callerDateAndPayloadHashAreKept();
    void resigningReplacesAuthorization();
    void headerValuesAreTrimmedNotFolded();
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

// Path style on http://127.0.0.1:9000/, at 2026-12-16 19:32:07 UTC.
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
        "host:127.0.0.1\nuser-agent:PelloxTest/1.0\nx-amz-content-sha256:" + EmptySha256
        + "\nx-amz-date:20261216T193207Z\n";

    QTest::newRow("GET with blank")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/photos/a b.jpg" << QStringList()
        << QStringList() << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/photos/a%20b.jpg"
        << "GET\n/bkt/photos/a%20b.jpg\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "c6bbd4153a70d2685571cb3c7bfa2bab9037006dc89e7221c0da9491512a27a6")
        << plainHeaders
        << QByteArray("326994e13a3f3e1c4c31db9d24364b6e8715ad91b9cb2675939c7720ef8c0d44");

    QTest::newRow("ranged GET of odd key")
        << CloudHttp::CloudHttpPrivate::GET << "bkt"
        << QString::fromUtf8("/dir/\xC3\xBCmlaut+plus%pct \xF0\x9F\x98\x80.bin") << QStringList()
        << QStringList{"Range", "bytes=0-99"} << QByteArray() << "eu-west-1"
        << "http://127.0.0.1:9000/bkt/dir/%C3%BCmlaut%2Bplus%25pct%20%F0%9F%98%80.bin"
        << "GET\n/bkt/dir/%C3%BCmlaut%2Bplus%25pct%20%F0%9F%98%80.bin\n\nhost:127.0.0.1\n"
           "range:bytes=0-99\nuser-agent:PelloxTest/1.0\nx-amz-content-sha256:" + EmptySha256
               + "\nx-amz-date:20261216T193207Z\n\nhost;range;user-agent;x-amz-content-sha256;"
                 "x-amz-date\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/eu-west-1/s3/aws4_request\n"
                      "b56934eda57a7042dc5d6c6e56320b49b353274bbbd2b550ada6ab3e9b198104")
        << QByteArray("host;range;user-agent;x-amz-content-sha256;x-amz-date")
        << QByteArray("61fec26fd1609ba76d4c58a344ab9e815ce5aa29fa96bae331777615df3eb3ec");

    QTest::newRow("PUT with body and metadata")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/up/file.txt" << QStringList()
        << QStringList{"Content-Type", "text/plain", "x-amz-meta-nr-realsize", "21"}
        << QByteArray("Welcome to Amazon S3.") << "us-east-1"
        << "http://127.0.0.1:9000/bkt/up/file.txt"
        << QByteArray("PUT\n/bkt/up/file.txt\n\ncontent-type:text/plain\nhost:127.0.0.1\n"
                      "user-agent:PelloxTest/1.0\nx-amz-content-sha256:"
                      "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072\n"
                      "x-amz-date:20261216T193207Z\nx-amz-meta-nr-realsize:21\n\n"
                      "content-type;host;user-agent;x-amz-content-sha256;x-amz-date;"
                      "x-amz-meta-nr-realsize\n"
                      "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072")
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "ea81a3cdcc7e0e3a9a99f043d096f57cc6ff11f7eda865f1f43ecf67a0d69df2")
        << QByteArray("content-type;host;user-agent;x-amz-content-sha256;x-amz-date;"
                      "x-amz-meta-nr-realsize")
        << QByteArray("25ccdfb3e4f79dc0071851e75fa7ba22cb4f4cae9beddec0f44dbf8f73871ff4");

    QTest::newRow("PUT of 0 bytes")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/empty" << QStringList()
        << QStringList{"Content-Type", "binary/octet-stream"} << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/empty"
        << "PUT\n/bkt/empty\n\ncontent-type:binary/octet-stream\n" + fixedHeaders
               + "\ncontent-type;" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "b7d8d2949ff652b5126f054180944d4822a4b1cc2395c28615a751f32c3fe353")
        << "content-type;" + plainHeaders
        << QByteArray("04f0f939d4f0d4eceaa6570ebe620d8112698b83341829bad584019423c3136e");

    QTest::newRow("listing query")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/"
        << QStringList{"delimiter", "/", "marker", "a b/c", "max-keys", "1000", "prefix",
                       QString::fromUtf8("100%/\xC3\xBC+")}
        << QStringList() << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/?delimiter=/&marker=a%20b/c&max-keys=1000&prefix=100%25/%C3%BC%2B"
        << "GET\n/bkt/\ndelimiter=%2F&marker=a%20b%2Fc&max-keys=1000&prefix=100%25%2F%C3%BC%2B\n"
               + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "f11c47605ac8f368a00ec47024ae78f518973b1268b2a7abfee723d3a6b2e624")
        << plainHeaders
        << QByteArray("bb3d7156f06af86532cced99f668d37a69ee13565af8ed8b211b4918d65c332f");

    QTest::newRow("initiate multipart")
        << CloudHttp::CloudHttpPrivate::POST << "bkt" << "/big.bin" << QStringList{"uploads", ""}
        << QStringList{"Content-Type", "binary/octet-stream"} << QByteArray() << "us-east-1"
        << "http://127.0.0.1:9000/bkt/big.bin?uploads"
        << "POST\n/bkt/big.bin\nuploads=\ncontent-type:binary/octet-stream\n" + fixedHeaders
               + "\ncontent-type;" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "c233067d0e710e1c5d461184fb52a07e128324dc33fcfde2f3e5b84840c4b7d9")
        << "content-type;" + plainHeaders
        << QByteArray("29d014b5a9b1162ed4d08ebfc2dba32c2a918f24da9743a764be48aa3e5f512f");

    QTest::newRow("upload part")
        << CloudHttp::CloudHttpPrivate::PUT << "bkt" << "/big.bin"
        << QStringList{"partNumber", "3", "uploadId", "u.1~x"}
        << QStringList{"Content-Type", "x-application/octet-stream"}
        << QByteArray("\x00\x01part-data", 11) << "us-east-1"
        << "http://127.0.0.1:9000/bkt/big.bin?partNumber=3&uploadId=u.1~x"
        << QByteArray("PUT\n/bkt/big.bin\npartNumber=3&uploadId=u.1~x\n"
                      "content-type:x-application/octet-stream\nhost:127.0.0.1\n"
                      "user-agent:PelloxTest/1.0\nx-amz-content-sha256:"
                      "1abf35bf488e0a832b0880fb034981a36c0c42c2cc1c778f29f756e2139397f8\n"
                      "x-amz-date:20261216T193207Z\n\n"
                      "content-type;host;user-agent;x-amz-content-sha256;x-amz-date\n"
                      "1abf35bf488e0a832b0880fb034981a36c0c42c2cc1c778f29f756e2139397f8")
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "0b8bc107c48adad88c04d9eaa84edd3bb2939a56554e8633e1c8231c4c5c679a")
        << "content-type;" + plainHeaders
        << QByteArray("c190e165f882d2cb7549e06b2b21a47c0f37224fdc458974ad378f1b9743e5ab");

    QTest::newRow("bucket list")
        << CloudHttp::CloudHttpPrivate::GET << "" << "/" << QStringList() << QStringList()
        << QByteArray() << "us-east-1" << "http://127.0.0.1:9000/"
        << "GET\n/\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "98c899ff18dabd45f8b53bc0ad5936b3eae0c9b2d0d20a7938b39dfac9bb0a24")
        << plainHeaders
        << QByteArray("caeefe9a4ee61cdd72c58512b9ce1aa140626d56eb2269f6e265216f4de98a85");

    QTest::newRow("dot segments kept")
        << CloudHttp::CloudHttpPrivate::GET << "bkt" << "/a/../b/./c" << QStringList()
        << QStringList() << QByteArray() << "us-east-1" << "http://127.0.0.1:9000/bkt/a/../b/./c"
        << "GET\n/bkt/a/../b/./c\n\n" + fixedHeaders + "\n" + plainHeaders + "\n" + EmptySha256
        << QByteArray("AWS4-HMAC-SHA256\n20261216T193207Z\n20261216/us-east-1/s3/aws4_request\n"
                      "a2f8b5dfe63725dff88c091c87c9e8dd21f7b64e5c079f06052e2a67a235a08a")
        << plainHeaders
        << QByteArray("5efa303dce480a3c736a47b71d9d90f6d287b9e28850e257518357c1d882f75a");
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
    QCOMPARE(sent.value("Host"), QByteArray("127.0.0.1"));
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
    QCOMPARE(headers.value("Host"), QByteArray("127.0.0.1"));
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

void TestS3SignatureV4::headerValuesAreTrimmedNotFolded()
{
    Signer signer;
    const QByteArray canonical = signer.canonicalRequestAws4(
        CloudHttp::CloudHttpPrivate::GET, "/k", QUrlQuery(),
        {{"x-amz-meta-a", "  a b  "}, {"x-amz-meta-b", "a  b"}}, false);
    QVERIFY(canonical.contains("\nx-amz-meta-a:a b\nx-amz-meta-b:a  b\n\n"));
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
             QByteArray("caeefe9a4ee61cdd72c58512b9ce1aa140626d56eb2269f6e265216f4de98a85"));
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
             QByteArray("61fec26fd1609ba76d4c58a344ab9e815ce5aa29fa96bae331777615df3eb3ec"));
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
