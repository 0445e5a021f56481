// Version-2 signing checked against known answers: AWS's published example and
// vectors computed with botocore's HmacV1Auth and HmacV1QueryAuth (with the Date
// line left empty, as requests that carry x-amz-date sign it).

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/cloudconfignames.h"

#include "s3signingfixture.h"

#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace NrqTest;

namespace {

// Every engine here signs with version 2.
class Signer : public S3Signer
{
public:
    Signer()
        : S3Signer(Config::S3::SignatureV2)
    {
    }
};

} // namespace

Q_DECLARE_METATYPE(CloudHttp::CloudHttpPrivate::RequestType)

class TestS3SignatureV2 : public QObject
{
    Q_OBJECT

private slots:
    void publishedExample();

    void request_data();
    void request();

    void callerHostStaysDateReplaced();
    void digestArgumentWins();

    void presignedLink_data();
    void presignedLink();
    void presignedLinkCutsMilliseconds();
    void presignedLinkRefused();
};

void TestS3SignatureV2::publishedExample()
{
    Signer signer;
    QCOMPARE(signer.signatureAws2Hash(
                 "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg"),
             QByteArray("bWq2s1WEIj+Ydj0vQ697zp+IXMU="));
}

// At 2026-12-16 19:32:07 UTC on http://127.0.0.1:9000/ in path style.
void TestS3SignatureV2::request_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("pathStyle");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("stringToSign");
    QTest::addColumn<QByteArray>("signature");

    const QString local = QStringLiteral("http://127.0.0.1:9000/");
    const QByteArray date = "x-amz-date:Wed, 16 Dec 2026 19:32:07 GMT\n";

    QTest::newRow("PUT with metadata")
        << CloudHttp::CloudHttpPrivate::PUT << local << true << "pics" << "/photos/a b.jpg"
        << QStringList() << QStringList{"Content-Type", "image/jpeg", "x-amz-meta-nr-realsize", "12"}
        << "http://127.0.0.1:9000/pics/photos/a%20b.jpg"
        << "PUT\n\nimage/jpeg\n\n" + date + "x-amz-meta-nr-realsize:12\n/pics/photos/a%20b.jpg"
        << QByteArray("GSU/exRKd/2RsM/QaHKDb2uPsxg=");
    QTest::newRow("upload part")
        << CloudHttp::CloudHttpPrivate::PUT << local << true << "bkt" << "/big.bin"
        << QStringList{"partNumber", "3", "uploadId", "u.1"}
        << QStringList{"Content-Type", "x-application/octet-stream"}
        << "http://127.0.0.1:9000/bkt/big.bin?partNumber=3&uploadId=u.1"
        << "PUT\n\nx-application/octet-stream\n\n" + date + "/bkt/big.bin?partNumber=3&uploadId=u.1"
        << QByteArray("SwuaZUHqHSp/ibGUTH54R7mZGGI=");
    QTest::newRow("sub-resource value signed as plain text")
        << CloudHttp::CloudHttpPrivate::PUT << local << true << "bkt" << "/big.bin"
        << QStringList{"partNumber", "3", "uploadId", "x+y/z="}
        << QStringList{"Content-Type", "x-application/octet-stream"}
        << "http://127.0.0.1:9000/bkt/big.bin?partNumber=3&uploadId=x%2By/z%3D"
        << "PUT\n\nx-application/octet-stream\n\n" + date
               + "/bkt/big.bin?partNumber=3&uploadId=x+y/z="
        << QByteArray("sfG11mYOIkGSul+rXOrbMKLGPVI=");
    QTest::newRow("initiate multipart")
        << CloudHttp::CloudHttpPrivate::POST << local << true << "bkt" << "/big.bin"
        << QStringList{"uploads", ""} << QStringList{"Content-Type", "binary/octet-stream"}
        << "http://127.0.0.1:9000/bkt/big.bin?uploads"
        << "POST\n\nbinary/octet-stream\n\n" + date + "/bkt/big.bin?uploads"
        << QByteArray("Ercq4D5b232Ks7w99rQiWlPhpGg=");
    QTest::newRow("batch delete signs delete and Content-MD5")
        << CloudHttp::CloudHttpPrivate::POST << local << true << "bkt" << "/"
        << QStringList{"delete", ""}
        << QStringList{"Content-MD5", "XrY7u+Ae7tCTyyK7j1rNww==", "Content-Type", "application/xml"}
        << "http://127.0.0.1:9000/bkt/?delete"
        << "POST\nXrY7u+Ae7tCTyyK7j1rNww==\napplication/xml\n\n" + date + "/bkt/?delete"
        << QByteArray("wHQ0jAv4G3YIJBYTIKqIhGnofeI=");
    QTest::newRow("listing adds no sub-resource")
        << CloudHttp::CloudHttpPrivate::GET << local << true << "bkt" << "/"
        << QStringList{"delimiter", "/", "max-keys", "1000", "prefix", "docs/"} << QStringList()
        << "http://127.0.0.1:9000/bkt/?delimiter=/&max-keys=1000&prefix=docs/"
        << "GET\n\n\n\n" + date + "/bkt/" << QByteArray("I8UjAI04AExsvIZFL29vkGCTVfs=");
    QTest::newRow("bucket list")
        << CloudHttp::CloudHttpPrivate::GET << local << true << "" << "/" << QStringList()
        << QStringList() << "http://127.0.0.1:9000/" << "GET\n\n\n\n" + date + "/"
        << QByteArray("zp3t2ddw2N6RO9n8NvBb38XI7v8=");
    QTest::newRow("virtual host signs the bucket")
        << CloudHttp::CloudHttpPrivate::GET << "http://s3.localhost:9000/" << false << "bkt"
        << QString::fromUtf8("/dir/\xC3\xBC+% \xF0\x9F\x98\x80") << QStringList() << QStringList()
        << "http://bkt.s3.localhost:9000/dir/%C3%BC%2B%25%20%F0%9F%98%80"
        << "GET\n\n\n\n" + date + "/bkt/dir/%C3%BC%2B%25%20%F0%9F%98%80"
        << QByteArray("r3d4qhQWNQlwdaRjrQCW8fJAKXo=");
    QTest::newRow("acl and versionId in query order")
        << CloudHttp::CloudHttpPrivate::GET << local << true << "bkt" << "/k"
        << QStringList{"acl", "", "versionId", "5"} << QStringList()
        << "http://127.0.0.1:9000/bkt/k?acl&versionId=5" << "GET\n\n\n\n" + date + "/bkt/k?acl&versionId=5"
        << QByteArray("yOS0gXjhTBsRrBxMMrhC7YpZ7lM=");
    // The URL keeps the caller's order; the signed resource sorts the sub-resources by name.
    QTest::newRow("sub-resources out of order")
        << CloudHttp::CloudHttpPrivate::GET << local << true << "bkt" << "/k"
        << QStringList{"versionId", "5", "prefix", "p", "acl", ""} << QStringList()
        << "http://127.0.0.1:9000/bkt/k?versionId=5&prefix=p&acl"
        << "GET\n\n\n\n" + date + "/bkt/k?acl&versionId=5"
        << QByteArray("yOS0gXjhTBsRrBxMMrhC7YpZ7lM=");
    QTest::newRow("mixed-case x-amz- headers")
        << CloudHttp::CloudHttpPrivate::PUT << local << true << "bkt" << "/k" << QStringList()
        << QStringList{"X-Amz-Meta-Zeta", " z ", "content-type", "text/plain", "X-AMZ-ACL", "private"}
        << "http://127.0.0.1:9000/bkt/k"
        << "PUT\n\ntext/plain\n\nx-amz-acl:private\n" + date + "x-amz-meta-zeta:z\n/bkt/k"
        << QByteArray();
    QTest::newRow("dot segments kept below an endpoint path")
        << CloudHttp::CloudHttpPrivate::GET << "http://127.0.0.1:9000/s3/" << true << "bkt"
        << "/a/../b/./c" << QStringList() << QStringList()
        << "http://127.0.0.1:9000/s3/bkt/a/../b/./c" << "GET\n\n\n\n" + date + "/bkt/a/../b/./c"
        << QByteArray();
}

void TestS3SignatureV2::request()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(QString, endpoint);
    QFETCH(bool, pathStyle);
    QFETCH(QString, bucket);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    QFETCH(QStringList, headers);
    QFETCH(QString, url);
    QFETCH(QByteArray, stringToSign);
    QFETCH(QByteArray, signature);

    Signer signer;
    signer.setEndpoint(QUrl(endpoint));
    signer.setUsePathStyle(pathStyle);
    signer.fixClock(utc("2026-12-16T19:32:07"));

    CloudAmazonS3LikePrivate::Headers sent = headersOf(headers);
    const auto request = signer.signature(type, bucket, path, queryOf(query), sent, true,
                                          QSharedPointer<QIODevice>(), 0);
    QCOMPARE(request.first.toString(QUrl::FullyEncoded), url);
    QCOMPARE(request.second, sent);
    QCOMPARE(sent.value("x-amz-date"), QByteArray("Wed, 16 Dec 2026 19:32:07 GMT"));
    QCOMPARE(sent.value("User-Agent"), QByteArray("PelloxTest/1.0"));
    // The port is part of "Host" (none of these endpoints uses its scheme's own).
    QCOMPARE(sent.value("Host"), QUrl(url).authority().toUtf8());

    const QString resource = bucket.isEmpty() ? path : QLatin1Char('/') + bucket + path;
    QCOMPARE(signer.string2signAws2(type, resource, queryOf(query), sent, QByteArray()),
             stringToSign);
    if (!signature.isEmpty())
        QCOMPARE(sent.value("Authorization"), "AWS " + AccessKey + ':' + signature);
}

void TestS3SignatureV2::callerHostStaysDateReplaced()
{
    Signer signer;
    signer.fixClock(utc("2026-12-16T19:32:07"));
    CloudAmazonS3LikePrivate::Headers headers{{"Host", "given.example"},
                                              {"x-amz-date", "Mon, 01 Jan 2001 00:00:00 GMT"}};
    signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt", "/k", QUrlQuery(), headers, true,
                     QSharedPointer<QIODevice>(), 0);
    QCOMPARE(headers.value("Host"), QByteArray("given.example"));
    QCOMPARE(headers.value("x-amz-date"), QByteArray("Wed, 16 Dec 2026 19:32:07 GMT"));
}

void TestS3SignatureV2::digestArgumentWins()
{
    Signer signer;
    const QByteArray digest = QByteArray::fromBase64("XrY7u+Ae7tCTyyK7j1rNww==");
    QCOMPARE(signer.string2signAws2(CloudHttp::CloudHttpPrivate::POST, "/bkt/", QUrlQuery(),
                                    {{"Content-MD5", "ignored"}}, digest),
             QByteArray("POST\nXrY7u+Ae7tCTyyK7j1rNww==\n\n\n/bkt/"));
}

// Expected links from botocore's HmacV1QueryAuth with Expires 1797449527.
void TestS3SignatureV2::presignedLink_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("pathStyle");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("link");

    QTest::newRow("path style")
        << "http://127.0.0.1:9000/" << true << QString::fromUtf8("/a b+%\xC3\xBC.txt") << false
        << "http://127.0.0.1:9000/bkt/a%20b%2B%25%C3%BC.txt?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE"
           "&Expires=1797449527&Signature=tIJmKp%2BeW04V7%2F91hiKr5Omrsv8%3D";
    QTest::newRow("virtual host")
        << "http://s3.localhost:9000/" << false << "/k x" << false
        << "http://bkt.s3.localhost:9000/k%20x?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE"
           "&Expires=1797449527&Signature=DdY%2FOTWiRpgOoCT%2BahqiUfOg5Ng%3D";
    QTest::newRow("host naming the bucket, path style")
        << "http://bkt.example.test:9000/" << true << "/k x" << true
        << "https://bkt.example.test:9000/bkt/k%20x?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE"
           "&Expires=1797449527&Signature=DdY%2FOTWiRpgOoCT%2BahqiUfOg5Ng%3D";
}

void TestS3SignatureV2::presignedLink()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, pathStyle);
    QFETCH(QString, path);
    QFETCH(bool, ssl);
    QFETCH(QString, link);

    Signer signer;
    signer.setEndpoint(QUrl(endpoint));
    signer.setUsePathStyle(pathStyle);
    const QDateTime expires = QDateTime::fromSecsSinceEpoch(1797449527, Qt::UTC);
    signer.fixClock(expires.addSecs(-3600));
    QCOMPARE(signer.signUrl("bkt", path, ssl, expires), link);
}

void TestS3SignatureV2::presignedLinkCutsMilliseconds()
{
    Signer signer;
    const QDateTime expires = QDateTime::fromMSecsSinceEpoch(1797449527999LL, Qt::UTC);
    signer.fixClock(expires.addSecs(-60));
    const QString link = signer.signUrl("bkt", "/k x", false, expires);
    QVERIFY2(link.contains(QLatin1String("&Expires=1797449527&")), qPrintable(link));
}

// No upper limit applies to version-2 links, only the expiry must lie ahead.
void TestS3SignatureV2::presignedLinkRefused()
{
    Signer signer;
    const QDateTime now = utc("2026-12-16T19:32:07");
    signer.fixClock(now);
    QVERIFY(signer.signUrl("bkt", "/k", false, now).isEmpty());
    QVERIFY(!signer.signUrl("bkt", "/k", false, now.addDays(400)).isEmpty());
}

QTEST_GUILESS_MAIN(TestS3SignatureV2)
#include "tst_s3signaturev2.moc"
