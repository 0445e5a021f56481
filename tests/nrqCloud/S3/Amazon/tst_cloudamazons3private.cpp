// The Amazon request engine on its own: settings, upload headers, host rules and the
// Amazon form of version-4 request signing. Nothing is sent.

#include "S3/Amazon/cloudamazons3.h"
#include "S3/Amazon/cloudamazons3chinese.h"
#include "S3/Amazon/cloudamazons3private.h"
#include "S3/Amazon/cloudnrqzkamazons3.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/cloudconfignames.h"

#include "onewaydevice.h"
#include "s3signingfixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace NrqTest;

namespace {

QVariantMap credentials()
{
    QVariantMap config;
    config.insert(Config::S3::AccessKey, AccessKey);
    config.insert(Config::S3::SecretKey, SecretKey);
    return config;
}

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// A private part configured like an account, with the endpoint CloudHttp would set.
std::unique_ptr<CloudAmazonS3Private> engine(const QVariantMap& extra = QVariantMap(),
                                             const QUrl& endpoint = QUrl(QStringLiteral(
                                                 "https://amazonaws.com/")))
{
    std::unique_ptr<CloudAmazonS3Private> d(new CloudAmazonS3Private(TypeAmazonS3));
    QVariantMap config = credentials();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        config.insert(it.key(), it.value());
    if (!d->setConfig(config))
        return nullptr;
    d->setEndpoint(endpoint);
    return d;
}

} // namespace

Q_DECLARE_METATYPE(CloudHttp::CloudHttpPrivate::RequestType)

class TestCloudAmazonS3Private : public QObject
{
    Q_OBJECT

private slots:
    void startValues();

    void storageClassHeader_data();
    void storageClassHeader();
    void unknownStorageClassKeepsTheCurrentOne();
    void absentStorageClassResetsToStandard();
    void encryptionAndStorageClassBesideMetadata();
    void absentSwitchesKeepTheirValues();
    void refusedWithoutKeys();

    void usePathStyle_data();
    void usePathStyle();
    void requestEndpoint_data();
    void requestEndpoint();

    void signedBodyRequest();
    void oneWayBodyIsNotRead();
    void requestsWithoutBody_data();
    void requestsWithoutBody();
    void dateIgnoresSystemLocale();

    void factoryMakesAmazonClasses_data();
    void factoryMakesAmazonClasses();
    void connectionDefaults();
    void maxDeleteCountFollowsSignature();
};

void TestCloudAmazonS3Private::startValues()
{
    const CloudAmazonS3Private d(TypeAmazonS3);
    QVERIFY(!d.useAccelerate());
    QVERIFY(!d.useSSE());
    QCOMPARE(d.storageClass(), CloudAmazonS3::Standard);
    QVERIFY(!d.usePathStyle());
    QVERIFY(d.checkS3AccelerateConfig());
    QCOMPARE(d.regions().size(), 21);
    QCOMPARE(d.regions().value(QStringLiteral("eu-central-1")).second,
             QStringLiteral("s3-eu-central-1"));
}

void TestCloudAmazonS3Private::storageClassHeader_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("storageClass");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("Standard") << "Standard" << 0 << QByteArray();
    QTest::newRow("Standard-IA") << "Standard-IA" << 1 << QByteArray("STANDARD_IA");
    QTest::newRow("RRS") << "RRS" << 2 << QByteArray("REDUCED_REDUNDANCY");
    QTest::newRow("OneZoneIa") << "OneZoneIa" << 3 << QByteArray("ONEZONE_IA");
    QTest::newRow("Glacier") << "Glacier" << 4 << QByteArray("GLACIER");
    QTest::newRow("IntelligentTiering") << "IntelligentTiering" << 5
                                        << QByteArray("INTELLIGENT_TIERING");
    QTest::newRow("GlacierDeepArchive") << "GlacierDeepArchive" << 6 << QByteArray("DEEP_ARCHIVE");
    QTest::newRow("other letter case") << "standard-ia" << 0 << QByteArray();
    QTest::newRow("header value as setting") << "GLACIER" << 0 << QByteArray();
    QTest::newRow("empty") << "" << 0 << QByteArray();
}

void TestCloudAmazonS3Private::storageClassHeader()
{
    QFETCH(QString, setting);
    QFETCH(int, storageClass);
    QFETCH(QByteArray, header);

    const auto d = engine({{Config::AmazonS3::StorageClass, setting}});
    QVERIFY(d);
    QCOMPARE(int(d->storageClass()), storageClass);
    const CloudAmazonS3Private::Headers headers = d->header(QVariantMap());
    QCOMPARE(headers.value("x-amz-storage-class"), header);
    QCOMPARE(headers.size(), header.isEmpty() ? 0 : 1);
}

void TestCloudAmazonS3Private::unknownStorageClassKeepsTheCurrentOne()
{
    const auto d = engine({{Config::AmazonS3::StorageClass, QStringLiteral("RRS")}});
    QVERIFY(d);
    QVariantMap config = credentials();
    config.insert(Config::AmazonS3::StorageClass, QStringLiteral("Archive"));
    QVERIFY(d->setConfig(config));
    QCOMPARE(d->storageClass(), CloudAmazonS3::RRS);
}

void TestCloudAmazonS3Private::absentStorageClassResetsToStandard()
{
    const auto d = engine({{Config::AmazonS3::StorageClass, QStringLiteral("Glacier")}});
    QVERIFY(d);
    QVERIFY(d->setConfig(credentials()));
    QCOMPARE(d->storageClass(), CloudAmazonS3::Standard);
    QVERIFY(!d->header(QVariantMap()).contains("x-amz-storage-class"));
}

void TestCloudAmazonS3Private::encryptionAndStorageClassBesideMetadata()
{
    const auto d = engine({{Config::AmazonS3::UseSSE, true},
                           {Config::AmazonS3::StorageClass, QStringLiteral("Glacier")}});
    QVERIFY(d);
    QVariantMap metadata;
    metadata.insert(QStringLiteral("RealSize"), 1048576);
    metadata.insert(QStringLiteral("Content-Type"), QStringLiteral("image/png"));
    metadata.insert(QStringLiteral("Unknown"), QStringLiteral("dropped"));

    CloudAmazonS3Private::Headers expected;
    expected.insert("Content-Type", "image/png");
    expected.insert("x-amz-meta-nr-realsize", "1048576");
    expected.insert("x-amz-server-side-encryption", "AES256");
    expected.insert("x-amz-storage-class", "GLACIER");
    QCOMPARE(d->header(metadata), expected);
}

void TestCloudAmazonS3Private::absentSwitchesKeepTheirValues()
{
    const auto d = engine({{Config::AmazonS3::UseSSE, true}, {Config::AmazonS3::UseAccelerate, true}});
    QVERIFY(d);
    QVERIFY(d->setConfig(credentials()));
    QVERIFY(d->useSSE());
    QVERIFY(d->useAccelerate());

    QVariantMap off = credentials();
    off.insert(Config::AmazonS3::UseSSE, false);
    off.insert(Config::AmazonS3::UseAccelerate, QStringLiteral("false"));
    QVERIFY(d->setConfig(off));
    QVERIFY(!d->useSSE());
    QVERIFY(!d->useAccelerate());
}

void TestCloudAmazonS3Private::refusedWithoutKeys()
{
    CloudAmazonS3Private d(TypeAmazonS3);
    QVariantMap config;
    config.insert(Config::S3::AccessKey, AccessKey);
    QVERIFY(!d.setConfig(config));
}

void TestCloudAmazonS3Private::usePathStyle_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("pathStyle");

    QTest::newRow("lower case") << false << "my-bucket" << false;
    QTest::newRow("upper case letter") << false << "MyBucket" << true;
    QTest::newRow("leading digit") << false << "1bucket" << false;
    QTest::newRow("trailing dot") << false << "bucket." << false;
    QTest::newRow("dotted") << false << "my.bucket" << false;
    QTest::newRow("flag set") << true << "my-bucket" << true;
}

void TestCloudAmazonS3Private::usePathStyle()
{
    QFETCH(bool, flag);
    QFETCH(QString, bucket);
    QFETCH(bool, pathStyle);

    CloudAmazonS3Private d(TypeAmazonS3);
    d.setUsePathStyle(flag);
    QCOMPARE(d.usePathStyle(bucket), pathStyle);
}

void TestCloudAmazonS3Private::requestEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("accelerate");
    QTest::addColumn<bool>("pathFlag");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("useRegion");
    QTest::addColumn<QString>("url");

    const QString H = QStringLiteral("https://amazonaws.com/");
    // endpoint, signature, region, accelerate, path flag, bucket, useRegion -> URL
    QTest::newRow("service V4") << H << "V4" << "eu-central-1" << false << false << ""
                                << true << "https://s3.amazonaws.com";
    QTest::newRow("service V2") << H << "V2" << "eu-central-1" << false << false << ""
                                << true << "https://s3.amazonaws.com";
    QTest::newRow("upper case V2: bucket in path")
        << H << "V2" << "us-east-1" << false << false << "MyBucket" << true
        << "https://s3.amazonaws.com/MyBucket/";
    QTest::newRow("upper case V4: no path")
        << H << "V4" << "eu-central-1" << false << false << "MyBucket" << true
        << "https://s3.amazonaws.com";
    QTest::newRow("path flag V2") << H << "V2" << "us-east-1" << false << true << "bkt" << true
                                  << "https://s3.amazonaws.com/bkt/";
    QTest::newRow("path flag V4, accelerate ignored")
        << H << "V4" << "eu-central-1" << true << true << "bkt" << true
        << "https://s3.amazonaws.com";
    QTest::newRow("host name V2") << H << "V2" << "eu-central-1" << true << false << "bkt" << true
                                  << "https://bkt.s3.amazonaws.com";
    QTest::newRow("host name V4 without region")
        << H << "V4" << "eu-central-1" << true << false << "bkt" << false
        << "https://bkt.s3.amazonaws.com";
    QTest::newRow("accelerated") << H << "V4" << "eu-central-1" << true << false << "bkt" << true
                                 << "https://bkt.s3-accelerate.amazonaws.com";
    QTest::newRow("regional eu-central-1")
        << H << "V4" << "eu-central-1" << false << false << "bkt" << true
        << "https://bkt.s3-eu-central-1.amazonaws.com";
    QTest::newRow("regional eu-south-1") << H << "V4" << "eu-south-1" << false << false << "bkt"
                                         << true << "https://bkt.s3.eu-south-1.amazonaws.com";
    QTest::newRow("regional us-east-1") << H << "V4" << "us-east-1" << false << false << "bkt"
                                        << true << "https://bkt.s3.amazonaws.com";
    QTest::newRow("region missing from the table")
        << H << "V4" << "mars-north-1" << false << false << "bkt" << true
        << "https://bkt.s3.amazonaws.com";
    QTest::newRow("leading digit in the host")
        << H << "V4" << "us-west-2" << false << false << "1bucket" << true
        << "https://1bucket.s3-us-west-2.amazonaws.com";
    QTest::newRow("dotted name in the host")
        << H << "V4" << "us-west-2" << false << false << "my.bucket" << true
        << "https://my.bucket.s3-us-west-2.amazonaws.com";
    QTest::newRow("port and path dropped, http kept")
        << "http://localhost:9000/base/" << "V4" << "eu-central-1" << false << false << "bkt"
        << true << "http://bkt.s3-eu-central-1.localhost";
    QTest::newRow("port dropped for the service")
        << "http://localhost:9000/" << "V2" << "eu-central-1" << false << false << "" << true
        << "http://s3.localhost";
}

void TestCloudAmazonS3Private::requestEndpoint()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, signature);
    QFETCH(QString, region);
    QFETCH(bool, accelerate);
    QFETCH(bool, pathFlag);
    QFETCH(QString, bucket);
    QFETCH(bool, useRegion);
    QFETCH(QString, url);

    const auto d = engine({{Config::S3::Signature, signature},
                           {Config::S3::Region, region},
                           {Config::AmazonS3::UseAccelerate, accelerate}},
                          QUrl(endpoint));
    QVERIFY(d);
    d->setUsePathStyle(pathFlag);
    QCOMPARE(d->requestEndpoint(bucket, useRegion).toString(QUrl::FullyEncoded), url);
}

// Recomputes the whole signature from the sent headers, independently of the signer.
void TestCloudAmazonS3Private::signedBodyRequest()
{
    const auto d = engine({{Config::S3::Signature, QStringLiteral("V4")},
                           {Config::S3::Region, QStringLiteral("eu-central-1")}});
    QVERIFY(d);
    d->setClock([] { return utc("2024-03-05T07:04:09"); });

    const QByteArray content = "xxWelcome to Amazon S3.";
    QSharedPointer<QIODevice> device(new QBuffer());
    static_cast<QBuffer*>(device.data())->setData(content);
    QVERIFY(device->open(QIODevice::ReadOnly));
    QVERIFY(device->seek(2));
    const QByteArray body = content.mid(2);

    CloudAmazonS3Private::Headers headers;
    headers.insert("Content-MD5", "stale");
    headers.insert("x-amz-date", "20000101T000000Z");
    headers.insert("x-amz-content-sha256", "stale");
    headers.insert("Content-Type", "text/plain");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("restore"), QString());
    const CloudAmazonS3Private::SignedRequest request =
        d->signature(CloudHttp::CloudHttpPrivate::POST, QStringLiteral("bkt"),
                     QStringLiteral("/dir/a b.txt"), query, headers, true, device, body.size());

    QCOMPARE(device->pos(), qint64(2));
    QCOMPARE(request.first.toString(QUrl::FullyEncoded),
             QStringLiteral("https://bkt.s3-eu-central-1.amazonaws.com/dir/a%20b.txt?restore"));

    const QByteArray sha = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
    const CloudAmazonS3Private::Headers& sent = request.second;
    QCOMPARE(sent.value("x-amz-date"), QByteArray("Tue, 05 Mar 2024 07:04:09 GMT"));
    QCOMPARE(sent.value("x-amz-content-sha256"), sha);
    QCOMPARE(sent.value("Content-MD5"), md5);
    QCOMPARE(sent.value("Host"), QByteArray("bkt.s3-eu-central-1.amazonaws.com"));
    QCOMPARE(headers, sent);

    const QByteArray userAgent = d->userAgent().toUtf8();
    const QByteArray canonical = "POST\n/dir/a%20b.txt\nrestore=\n"
                                 "content-md5:" + md5 + "\n"
                                 "content-type:text/plain\n"
                                 "host:bkt.s3-eu-central-1.amazonaws.com\n"
                                 "user-agent:" + userAgent.trimmed() + "\n"
                                 "x-amz-content-sha256:" + sha + "\n"
                                 "x-amz-date:Tue, 05 Mar 2024 07:04:09 GMT\n\n"
                                 "content-md5;content-type;host;user-agent;x-amz-content-sha256;"
                                 "x-amz-date\n" + sha;
    const QByteArray stringToSign =
        "AWS4-HMAC-SHA256\nTue, 05 Mar 2024 07:04:09 GMT\n20240305/eu-central-1/s3/aws4_request\n"
        + QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
    const QByteArray key = hmac(hmac(hmac(hmac("AWS4" + SecretKey, "20240305"), "eu-central-1"), "s3"),
                                "aws4_request");
    const QByteArray expectedSignature = hmac(key, stringToSign).toHex();

    const QByteArray authorization = sent.value("Authorization");
    QVERIFY2(authorization.startsWith("AWS4-HMAC-SHA256 Credential=" + AccessKey
                                      + "/20240305/eu-central-1/s3/aws4_request, "),
             authorization.constData());
    QCOMPARE(authorizationPart(authorization, "SignedHeaders"),
             QByteArray("content-md5;content-type;host;user-agent;x-amz-content-sha256;x-amz-date"));
    QCOMPARE(authorizationPart(authorization, "Signature"), expectedSignature);
}

// SHA-256 and MD5 of a one-way body would consume it: unsigned payload, no Content-MD5
// of ours (one the caller made from its own part buffer stays).
void TestCloudAmazonS3Private::oneWayBodyIsNotRead()
{
    const auto d = engine({{Config::S3::Signature, QStringLiteral("V4")}});
    QVERIFY(d);
    d->setClock([] { return utc("2024-03-05T07:04:09"); });
    for (const bool callerDigest : {false, true}) {
        auto* device = new OneWayDevice(QByteArray(70000, 'z'));
        QSharedPointer<QIODevice> body(device);
        CloudAmazonS3Private::Headers headers;
        if (callerDigest)
            headers.insert("Content-MD5", "bXk=");
        const CloudAmazonS3Private::SignedRequest request =
            d->signature(CloudHttp::CloudHttpPrivate::PUT, QStringLiteral("bkt"),
                         QStringLiteral("/k"), QUrlQuery(), headers, true, body, 70000);
        QCOMPARE(device->taken(), qint64(0));
        QCOMPARE(request.second.value("x-amz-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
        QCOMPARE(request.second.value("Content-MD5"), callerDigest ? QByteArray("bXk=") : QByteArray());
        QCOMPARE(authorizationPart(request.second.value("Authorization"), "SignedHeaders"),
                 callerDigest ? QByteArray("content-md5;host;user-agent;x-amz-content-sha256;x-amz-date")
                              : QByteArray("host;user-agent;x-amz-content-sha256;x-amz-date"));
    }
}

void TestCloudAmazonS3Private::requestsWithoutBody_data()
{
    QTest::addColumn<CloudHttp::CloudHttpPrivate::RequestType>("type");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");

    QTest::newRow("GET") << CloudHttp::CloudHttpPrivate::GET << QByteArray() << qint64(0);
    QTest::newRow("HEAD") << CloudHttp::CloudHttpPrivate::HEAD << QByteArray() << qint64(0);
    QTest::newRow("DELETE") << CloudHttp::CloudHttpPrivate::DELETE << QByteArray() << qint64(0);
    // A size of 0 is not read, whatever the device holds.
    QTest::newRow("PUT of 0 bytes") << CloudHttp::CloudHttpPrivate::PUT << QByteArray("ignored")
                                    << qint64(0);
}

void TestCloudAmazonS3Private::requestsWithoutBody()
{
    QFETCH(CloudHttp::CloudHttpPrivate::RequestType, type);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);

    const auto d = engine({{Config::S3::Signature, QStringLiteral("V4")}});
    QVERIFY(d);
    d->setClock([] { return utc("2024-12-01T23:59:59"); });
    QSharedPointer<QIODevice> device(new QBuffer());
    static_cast<QBuffer*>(device.data())->setData(content);
    QVERIFY(device->open(QIODevice::ReadOnly));

    CloudAmazonS3Private::Headers headers;
    const CloudAmazonS3Private::SignedRequest request = d->signature(
        type, QStringLiteral("bkt"), QStringLiteral("/k"), QUrlQuery(), headers, true, device, size);
    const CloudAmazonS3Private::Headers& sent = request.second;
    QCOMPARE(sent.value("x-amz-date"), QByteArray("Sun, 01 Dec 2024 23:59:59 GMT"));
    QCOMPARE(sent.value("x-amz-content-sha256"), EmptySha256);
    QVERIFY(!sent.contains("Content-MD5"));
    QCOMPARE(device->pos(), qint64(0));
    QCOMPARE(authorizationPart(sent.value("Authorization"), "SignedHeaders"),
             QByteArray("host;user-agent;x-amz-content-sha256;x-amz-date"));
    QVERIFY(sent.value("Authorization").contains("/20241201/us-east-1/s3/aws4_request"));
}

void TestCloudAmazonS3Private::dateIgnoresSystemLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto d = engine({{Config::S3::Signature, QStringLiteral("V4")}});
    QVERIFY(d);
    d->setClock([] { return utc("2024-05-02T15:06:07"); });
    CloudAmazonS3Private::Headers headers;
    d->signature(CloudHttp::CloudHttpPrivate::GET, QStringLiteral("bkt"), QStringLiteral("/"),
                 QUrlQuery(), headers, true, QSharedPointer<QIODevice>(), 0);
    QLocale::setDefault(previous);
    QCOMPARE(headers.value("x-amz-date"), QByteArray("Thu, 02 May 2024 15:06:07 GMT"));
}

void TestCloudAmazonS3Private::factoryMakesAmazonClasses_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("region");

    QTest::newRow("AmazonS3") << "AmazonS3" << int(TypeAmazonS3) << "us-east-1";
    QTest::newRow("AmazonS3Chinese") << "AmazonS3Chinese" << int(TypeAmazonS3Chinese)
                                     << "cn-north-1";
    QTest::newRow("AmazonS3 (ZK)") << "AmazonS3 (ZK)" << int(TypeNrqZkAmazonS3) << "us-east-1";
}

void TestCloudAmazonS3Private::factoryMakesAmazonClasses()
{
    QFETCH(QString, typeName);
    QFETCH(int, type);
    QFETCH(QString, region);

    QVariantMap config = credentials();
    config.insert(Config::CloudType, typeName);
    config.insert(Config::CloudId, QUuid::createUuid());
    std::unique_ptr<IConnection> connection(CloudFactory::create(config));
    QVERIFY(connection);
    QCOMPARE(int(connection->type()), type);
    auto* amazon = dynamic_cast<CloudAmazonS3*>(connection.get());
    QVERIFY(amazon);
    QVERIFY(dynamic_cast<IArchive*>(connection.get()));
    QCOMPARE(amazon->endpoint().scheme(), QStringLiteral("https"));

    // The preset region shows in the credential scope of a link.
    const QString link = amazon->signUrl(QStringLiteral("bkt"), QStringLiteral("/k"), true,
                                         QDateTime::currentDateTimeUtc().addSecs(600));
    QVERIFY2(link.contains(QLatin1Char('/') + region + QStringLiteral("/s3/aws4_request")),
             qPrintable(link));
}

void TestCloudAmazonS3Private::connectionDefaults()
{
    CloudAmazonS3 connection;
    QVariantMap config = credentials();
    config.insert(Config::CloudId, QUuid::createUuid());
    QVERIFY(connection.setConfig(config));
    QCOMPARE(connection.endpoint(), QUrl(QStringLiteral("https://amazonaws.com/")));
    QCOMPARE(connection.defaultEndpoint(), QUrl(QStringLiteral("//amazonaws.com")));
    QCOMPARE(connection.regions().size(), 21);

    config.insert(Config::UseSsl, false);
    QVERIFY(connection.setConfig(config));
    QCOMPARE(connection.endpoint().scheme(), QStringLiteral("http"));

    QVERIFY(!connection.setConfig(QVariantMap()));
    QVariantMap withoutId = credentials();
    QVERIFY(!connection.setConfig(withoutId));
}

void TestCloudAmazonS3Private::maxDeleteCountFollowsSignature()
{
    CloudAmazonS3 connection;
    QVariantMap config = credentials();
    config.insert(Config::CloudId, QUuid::createUuid());
    config.insert(Config::S3::Signature, QStringLiteral("V2"));
    QVERIFY(connection.setConfig(config));
    QCOMPARE(connection.maxDeleteCount(), qint64(0));
    QCOMPARE(static_cast<IConnection&>(connection).maxDeleteCount(), qint64(1000));

    config.insert(Config::S3::Signature, QStringLiteral("V4"));
    QVERIFY(connection.setConfig(config));
    QCOMPARE(connection.maxDeleteCount(), qint64(1000));
}

QTEST_GUILESS_MAIN(TestCloudAmazonS3Private)
#include "tst_cloudamazons3private.moc"
