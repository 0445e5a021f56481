// Configuration of the S3 request engine and the base URL of every request:
// path style or virtual host, region hosts, ports and endpoint paths.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/cloudconfignames.h"

#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

QVariantMap keys()
{
    QVariantMap config;
    config.insert(Config::S3::AccessKey, QByteArray("ak"));
    config.insert(Config::S3::SecretKey, QByteArray("sk"));
    return config;
}

} // namespace

class TestS3Addressing : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void nonS3TypeHasNoRecord();
    void setConfig_data();
    void setConfig();
    void setConfigKeepsVersionAndRegionWhenAbsent();

    void usePathStyle_data();
    void usePathStyle();

    void requestEndpoint_data();
    void requestEndpoint();

    void requestEndpointRegions_data();
    void requestEndpointRegions();
};

void TestS3Addressing::startValues()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    QCOMPARE(engine.signature(), Info::AmazonS3Like::V2);
    QVERIFY(engine.usePathStyle());
    QVERIFY(engine.cloudInfo());
    QCOMPARE(engine.region(), engine.cloudInfo()->defaultRegion());
    QCOMPARE(engine.userAgent(), engine.cloudInfo()->userAgent());
    QVERIFY(engine.endpoint().isEmpty());

    CloudAmazonS3LikePrivate pellox(TypePellox);
    pellox.setRegion(QStringLiteral("eu-west-1"));
    QCOMPARE(pellox.defaultRegion(), QStringLiteral("us-east-1"));
}

// A type outside the S3 family must not crash the engine.
void TestS3Addressing::nonS3TypeHasNoRecord()
{
    CloudAmazonS3LikePrivate engine(TypeAzureBlob);
    QVERIFY(!engine.cloudInfo());
    QVERIFY(engine.region().isEmpty());
    QVERIFY(engine.userAgent().isEmpty());
    engine.setEndpoint(QUrl(QStringLiteral("http://h/")));
    QCOMPARE(engine.requestEndpoint(QStringLiteral("b"), true), QUrl(QStringLiteral("http://h/b/")));
}

void TestS3Addressing::setConfig_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("signature");
    QTest::addColumn<QString>("region");

    QVariantMap v4 = keys();
    v4.insert(Config::S3::Signature, QStringLiteral("V4"));
    QVariantMap lower = keys();
    lower.insert(Config::S3::Signature, QStringLiteral("v4"));
    QVariantMap region = keys();
    region.insert(Config::S3::Region, QStringLiteral("eu-west-1"));
    QVariantMap emptyKeys;
    emptyKeys.insert(Config::S3::AccessKey, QByteArray());
    emptyKeys.insert(Config::S3::SecretKey, QString());
    QVariantMap noSecret;
    noSecret.insert(Config::S3::AccessKey, QByteArray("ak"));
    noSecret.insert(Config::S3::Signature, QStringLiteral("V4"));
    QVariantMap noAccess;
    noAccess.insert(Config::S3::SecretKey, QByteArray("sk"));

    QTest::newRow("keys only") << keys() << true << int(Info::AmazonS3Like::V2) << "us-east-1";
    QTest::newRow("V4") << v4 << true << int(Info::AmazonS3Like::V4) << "us-east-1";
    QTest::newRow("v4 in lower case is V2") << lower << true << int(Info::AmazonS3Like::V2)
                                            << "us-east-1";
    QTest::newRow("region") << region << true << int(Info::AmazonS3Like::V2) << "eu-west-1";
    QTest::newRow("empty keys accepted") << emptyKeys << true << int(Info::AmazonS3Like::V2)
                                         << "us-east-1";
    QTest::newRow("no secret: nothing changes") << noSecret << false
                                                << int(Info::AmazonS3Like::V2) << "us-east-1";
    QTest::newRow("no access key") << noAccess << false << int(Info::AmazonS3Like::V2)
                                   << "us-east-1";
}

void TestS3Addressing::setConfig()
{
    QFETCH(QVariantMap, config);
    QFETCH(bool, accepted);
    QFETCH(int, signature);
    QFETCH(QString, region);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    QCOMPARE(engine.setConfig(config), accepted);
    QCOMPARE(int(engine.signature()), signature);
    QCOMPARE(engine.region(), region);
}

void TestS3Addressing::setConfigKeepsVersionAndRegionWhenAbsent()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    engine.setSignature(Info::AmazonS3Like::V4);
    engine.setRegion(QStringLiteral("ap-south-1"));
    QVERIFY(engine.setConfig(keys()));
    QCOMPARE(engine.signature(), Info::AmazonS3Like::V4);
    QCOMPARE(engine.region(), QStringLiteral("ap-south-1"));
}

void TestS3Addressing::usePathStyle_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("pathStyle");

    QTest::newRow("empty bucket") << true << "http" << "" << false;
    QTest::newRow("flag forces path") << true << "http" << "good-name" << true;
    QTest::newRow("lower case and hyphens") << false << "http" << "good-name" << false;
    QTest::newRow("upper case") << false << "http" << "Bucket" << true;
    QTest::newRow("leading digit") << false << "http" << "1bucket" << true;
    QTest::newRow("leading non-ASCII digit") << false << "http" << QStringLiteral("\u0663b") << true;
    QTest::newRow("trailing dot") << false << "http" << "bucket." << true;
    QTest::newRow("dotted over http") << false << "http" << "my.bucket" << false;
    QTest::newRow("dotted over https") << false << "https" << "my.bucket" << true;
    QTest::newRow("undotted over https") << false << "https" << "mybucket" << false;
}

void TestS3Addressing::usePathStyle()
{
    QFETCH(bool, flag);
    QFETCH(QString, scheme);
    QFETCH(QString, bucket);
    QFETCH(bool, pathStyle);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    engine.setUsePathStyle(flag);
    engine.setEndpoint(QUrl(scheme + QStringLiteral("://storage.test/")));
    QCOMPARE(engine.usePathStyle(bucket), pathStyle);
}

// Providers whose host does not depend on the region.
void TestS3Addressing::requestEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("url");

    QTest::newRow("service") << "http://storage.test:9000/" << true << "" << "http://storage.test:9000/";
    QTest::newRow("path style keeps port") << "http://storage.test:9000/" << true << "b"
                                           << "http://storage.test:9000/b/";
    QTest::newRow("path style keeps endpoint path") << "https://storage.test/s3/" << true << "b"
                                                    << "https://storage.test/s3/b/";
    QTest::newRow("virtual host") << "http://storage.test/" << false << "bucket"
                                  << "http://bucket.storage.test";
    QTest::newRow("virtual host keeps port") << "http://s3.localhost:9000/" << false << "bucket"
                                             << "http://bucket.s3.localhost:9000";
    QTest::newRow("virtual host drops endpoint path") << "https://storage.test/s3/" << false
                                                      << "bucket" << "https://bucket.storage.test";
    QTest::newRow("upper-case bucket stays in the path") << "http://storage.test/" << false
                                                          << "Bucket" << "http://storage.test/Bucket/";
    QTest::newRow("dotted bucket over https in the path") << "https://storage.test/" << false
                                                           << "my.bucket"
                                                           << "https://storage.test/my.bucket/";
}

void TestS3Addressing::requestEndpoint()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, flag);
    QFETCH(QString, bucket);
    QFETCH(QString, url);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    QVERIFY(!engine.cloudInfo()->supportRegions());
    engine.setEndpoint(QUrl(endpoint));
    engine.setUsePathStyle(flag);
    QCOMPARE(engine.requestEndpoint(bucket, true).toString(QUrl::FullyEncoded), url);
    QCOMPARE(engine.requestEndpoint(bucket, false).toString(QUrl::FullyEncoded), url);
}

// A provider whose region picks the host (labels "s3" for us-east-1, "s3.eu-west-1").
void TestS3Addressing::requestEndpointRegions_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("signature");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("useRegion");
    QTest::addColumn<QString>("url");

    const int v2 = Info::AmazonS3Like::V2;
    const int v4 = Info::AmazonS3Like::V4;
    QTest::newRow("service, region") << false << v4 << "" << true << "https://s3.eu-west-1.vault.test";
    QTest::newRow("service, no region") << false << v4 << "" << false << "https://s3.vault.test";
    QTest::newRow("path style V2 adds bucket") << true << v2 << "b" << true
                                               << "https://s3.eu-west-1.vault.test/b/";
    QTest::newRow("path style V4 leaves bucket out") << true << v4 << "b" << true
                                                     << "https://s3.eu-west-1.vault.test";
    QTest::newRow("path style without region: fixed s3") << true << v2 << "b" << false
                                                         << "https://s3.vault.test/b/";
    QTest::newRow("virtual host, region") << false << v4 << "bucket" << true
                                          << "https://bucket.s3.eu-west-1.vault.test";
    QTest::newRow("virtual host, default region") << false << v4 << "bucket" << false
                                                  << "https://bucket.s3.vault.test";
    QTest::newRow("digit bucket in the path") << false << v2 << "9bucket" << true
                                              << "https://s3.eu-west-1.vault.test/9bucket/";
}

void TestS3Addressing::requestEndpointRegions()
{
    QFETCH(bool, flag);
    QFETCH(int, signature);
    QFETCH(QString, bucket);
    QFETCH(bool, useRegion);
    QFETCH(QString, url);

    CloudAmazonS3LikePrivate engine(TypePellox);
    QVERIFY(engine.cloudInfo()->supportRegions());
    engine.setEndpoint(QUrl(QStringLiteral("https://vault.test/")));
    engine.setUsePathStyle(flag);
    engine.setSignature(static_cast<CloudAmazonS3LikePrivate::Signature>(signature));
    engine.setRegion(QStringLiteral("eu-west-1"));
    QCOMPARE(engine.requestEndpoint(bucket, useRegion).toString(QUrl::FullyEncoded), url);
}

QTEST_GUILESS_MAIN(TestS3Addressing)
#include "tst_s3addressing.moc"
