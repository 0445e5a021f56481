// test-peers: moto
// The Amazon connection against moto, reached through Amazon-style host names under
// ".localhost" on port 80: bucket regions, storage classes and encryption as stored,
// acceleration, lifecycle policies, restore of archived objects and batch deletes.

#include "S3/Amazon/cloudamazons3.h"
#include "S3/Amazon/cloudamazons3private.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"

#include "peers.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

// A connection together with its private part, for requests the connection does not offer.
struct Account
{
    CloudAmazonS3Private* d = nullptr;
    std::unique_ptr<CloudAmazonS3> s3;
};

QVariantMap motoConfig(const QVariantMap& changes = QVariantMap())
{
    QVariantMap config;
    config.insert(Config::CloudType, QStringLiteral("AmazonS3"));
    config.insert(Config::CloudId, QUuid::createUuid());
    config.insert(Config::S3::AccessKey, QByteArray("AKIAIOSFODNN7EXAMPLE"));
    config.insert(Config::S3::SecretKey, QByteArray("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"));
    config.insert(Config::S3::Signature, QStringLiteral("V4"));
    config.insert(Config::S3::Region, QStringLiteral("eu-central-1"));
    // Hosts are "s3.localhost", "<bucket>.s3-eu-central-1.localhost" and so on.
    config.insert(Config::Endpoint, QStringLiteral("http://localhost"));
    config.insert(Config::UseSsl, false);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

Account account(const QVariantMap& changes = QVariantMap())
{
    Account result;
    result.d = new CloudAmazonS3Private(TypeAmazonS3);
    result.s3.reset(new CloudAmazonS3(TypeAmazonS3, result.d));
    if (!result.s3->setConfig(motoConfig(changes)))
        result.s3.reset();
    return result;
}

QByteArray headerOf(const Account& a, const QString& bucket, const QString& path,
                    const QByteArray& name)
{
    CloudAmazonS3Private::Headers headers;
    return a.d->head(bucket, path, QUrlQuery(), headers, true).second.value(name);
}

} // namespace

class TestCloudAmazonS3Moto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void bucketRegion_data();
    void bucketRegion();
    void storedStorageClass_data();
    void storedStorageClass();
    void storedEncryption();
    void acceleration();
    void lifecycleRoundTrip();
    void restore_data();
    void restore();
    void restoreOfObjectNotArchived();
    void batchDelete();

private:
    QString makeBucket(const QString& region = QStringLiteral("eu-central-1"));

    Account m_account;
};

void TestCloudAmazonS3Moto::initTestCase()
{
    NRQ_REQUIRE_MOTO(peer);
    QCOMPARE(peer.port, quint16(80));
    NRQ::Core::GlobalConfig::instance().setRetryCount(2);
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    m_account = account();
    QVERIFY(m_account.s3);
}

QString TestCloudAmazonS3Moto::makeBucket(const QString& region)
{
    const QString name = NrqTestPeers::uniqueName(QStringLiteral("amz"));
    Account creator = account();
    if (!creator.s3->createContainers(QJsonObject{{"name", name}, {"region", region}}))
        return QString();
    return name;
}

void TestCloudAmazonS3Moto::bucketRegion_data()
{
    QTest::addColumn<QString>("region");

    QTest::newRow("eu-central-1") << "eu-central-1";
    QTest::newRow("us-east-1") << "us-east-1";
    QTest::newRow("us-west-2") << "us-west-2";
}

void TestCloudAmazonS3Moto::bucketRegion()
{
    QFETCH(QString, region);

    const QString bucket = makeBucket(region);
    QVERIFY(!bucket.isEmpty());

    // A version-4 account without a region learns it from the bucket.
    QVariantMap config = motoConfig();
    config.remove(Config::S3::Region);
    CloudAmazonS3 s3;
    QVERIFY(s3.setConfig(config));
    QVERIFY(s3.checkConfig(bucket, config));
    QCOMPARE(config.value(Config::S3::Region).toString(), region);

    // And then reaches it on its regional host.
    QVERIFY(!s3.upload(bucket, QStringLiteral("/probe"), QVariantMap(), QByteArray("p"), QUuid()).isEmpty());
    QString marker;
    const QJsonArray listing =
        s3.listing(bucket, QString(), marker, QStringLiteral("/"), 100).array();
    QCOMPARE(listing.size(), 1);
}

void TestCloudAmazonS3Moto::storedStorageClass_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("stored");

    // The service reports no class for STANDARD.
    QTest::newRow("Standard") << "Standard" << QByteArray();
    QTest::newRow("Standard-IA") << "Standard-IA" << QByteArray("STANDARD_IA");
    QTest::newRow("RRS") << "RRS" << QByteArray("REDUCED_REDUNDANCY");
    QTest::newRow("OneZoneIa") << "OneZoneIa" << QByteArray("ONEZONE_IA");
    QTest::newRow("Glacier") << "Glacier" << QByteArray("GLACIER");
    QTest::newRow("IntelligentTiering") << "IntelligentTiering" << QByteArray("INTELLIGENT_TIERING");
    QTest::newRow("GlacierDeepArchive") << "GlacierDeepArchive" << QByteArray("DEEP_ARCHIVE");
}

void TestCloudAmazonS3Moto::storedStorageClass()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, stored);

    static const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    const Account a = account({{Config::AmazonS3::StorageClass, setting}});
    QVERIFY(a.s3);
    const QString path = QStringLiteral("/classes/") + setting;
    a.s3->upload(bucket, path, QVariantMap(), QByteArray("content of ") + setting.toUtf8(), QUuid());
    QCOMPARE(headerOf(a, bucket, path, "x-amz-storage-class"), stored);

    // A part upload is not where the class is chosen; the object gets it at its start.
    const QByteArray uploadId = a.s3->beginMultipartUpload(bucket, path + QStringLiteral(".mp"), QVariantMap());
    const QByteArray tag = a.s3->uploadMultipart(bucket, path + QStringLiteral(".mp"), uploadId, 1,
                                                 QByteArray(16, 'm'), QUuid());
    a.s3->endMultipartUpload(bucket, path + QStringLiteral(".mp"), uploadId, {qMakePair(quint64(1), tag)});
    QCOMPARE(headerOf(a, bucket, path + QStringLiteral(".mp"), "x-amz-storage-class"), stored);
}

void TestCloudAmazonS3Moto::storedEncryption()
{
    const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    const Account sse = account({{Config::AmazonS3::UseSSE, true}});
    sse.s3->upload(bucket, QStringLiteral("/secret"), QVariantMap(), QByteArray("s"), QUuid());
    QCOMPARE(headerOf(sse, bucket, QStringLiteral("/secret"), "x-amz-server-side-encryption"),
             QByteArray("AES256"));

    const Account plain = account();
    plain.s3->upload(bucket, QStringLiteral("/plain"), QVariantMap(), QByteArray("p"), QUuid());
    QCOMPARE(headerOf(plain, bucket, QStringLiteral("/plain"), "x-amz-server-side-encryption"),
             QByteArray());
}

// moto names the root element of its acceleration reply after the operation, unlike the
// service, so the status check itself is tested against the scripted server; here the
// acceleration host carries the data.
void TestCloudAmazonS3Moto::acceleration()
{
    const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("accelerate"), QString());
    CloudAmazonS3Private::Headers headers;
    m_account.d->put(bucket, QStringLiteral("/"), query, headers, true,
                     QByteArray("<AccelerateConfiguration xmlns=\"http://s3.amazonaws.com/doc/"
                                "2006-03-01/\"><Status>Enabled</Status></AccelerateConfiguration>"),
                     QUuid());

    const Account fast = account({{Config::AmazonS3::UseAccelerate, true}});
    QVERIFY(fast.s3);
    QCOMPARE(fast.d->requestEndpoint(bucket, true).host(),
             bucket + QStringLiteral(".s3-accelerate.localhost"));
    fast.s3->upload(bucket, QStringLiteral("/fast"), QVariantMap(), QByteArray("quick"), QUuid());
    QVariantMap metadata;
    QCOMPARE(m_account.s3->download(bucket, QStringLiteral("/fast"), 0, 4, metadata, QUuid()),
             QByteArray("quick"));
    QCOMPARE(fast.s3->download(bucket, QStringLiteral("/fast"), 0, 4, metadata, QUuid()),
             QByteArray("quick"));
}

void TestCloudAmazonS3Moto::lifecycleRoundTrip()
{
    const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    CloudAmazonS3& s3 = *m_account.s3;
    QVERIFY(s3.loadLifecyclePolicy(bucket).isEmpty());

    const QByteArray policy =
        "<LifecycleConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Rule>"
        "<ID>expire-logs</ID><Filter><Prefix>logs/</Prefix></Filter><Status>Enabled</Status>"
        "<Expiration><Days>7</Days></Expiration></Rule><Rule><ID>to-glacier</ID><Filter><Prefix>"
        "old/</Prefix></Filter><Status>Enabled</Status><Transition><Days>30</Days><StorageClass>"
        "GLACIER</StorageClass></Transition></Rule></LifecycleConfiguration>";
    QVERIFY(s3.saveLifecyclePolicy(bucket, policy));

    const QByteArray loaded = s3.loadLifecyclePolicy(bucket);
    QVERIFY2(loaded.contains("<ID>expire-logs</ID>"), loaded.constData());
    QVERIFY(loaded.contains("<Prefix>logs/</Prefix>"));
    QVERIFY(loaded.contains("<ID>to-glacier</ID>"));
    QVERIFY(loaded.contains("<StorageClass>GLACIER</StorageClass>"));

    QVERIFY(s3.deleteLifecyclePolicy(bucket));
    QVERIFY(s3.loadLifecyclePolicy(bucket).isEmpty());
    // Deleting what is not there is no failure either.
    QVERIFY(s3.deleteLifecyclePolicy(bucket));
}

void TestCloudAmazonS3Moto::restore_data()
{
    QTest::addColumn<QString>("storageClass");
    QTest::addColumn<int>("tier");

    QTest::newRow("Glacier, standard tier") << "Glacier" << 1;
    QTest::newRow("Glacier, expedited tier") << "Glacier" << 0;
    QTest::newRow("deep archive, bulk tier") << "GlacierDeepArchive" << 2;
}

void TestCloudAmazonS3Moto::restore()
{
    QFETCH(QString, storageClass);
    QFETCH(int, tier);

    static const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    const Account archive = account({{Config::AmazonS3::StorageClass, storageClass}});
    const QString path = QStringLiteral("/archive/%1-%2").arg(storageClass).arg(tier);
    archive.s3->upload(bucket, path, QVariantMap(), QByteArray("cold data"), QUuid());

    CloudAmazonS3& s3 = *m_account.s3;
    QVERIFY(!s3.checkReadyForDownload(bucket, path));
    QVariantMap metadata;
    QVERIFY_EXCEPTION_THROWN(s3.download(bucket, path, 0, 3, metadata, QUuid()),
                             Exception::InvalidObjectState);

    IArchive& restorer = s3;
    restorer.prepareForDownload(bucket, path, QJsonObject{{"tier", tier}, {"days", 3}});
    QVERIFY(restorer.checkReadyForDownload(bucket, path));
    QVERIFY(headerOf(m_account, bucket, path, "x-amz-restore").contains("expiry-date="));
    QCOMPARE(s3.download(bucket, path, 0, 3, metadata, QUuid()), QByteArray("cold"));
    restorer.finalizeDownloaded(bucket, path);

    // Asking again for a restored copy only extends it.
    restorer.prepareForDownload(bucket, path, QJsonObject{{"tier", tier}, {"days", 5}});
    QVERIFY(restorer.checkReadyForDownload(bucket, path));
}

void TestCloudAmazonS3Moto::restoreOfObjectNotArchived()
{
    const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    CloudAmazonS3& s3 = *m_account.s3;
    s3.upload(bucket, QStringLiteral("/warm"), QVariantMap(), QByteArray("w"), QUuid());
    QVERIFY_EXCEPTION_THROWN(s3.prepareForDownload(bucket, QStringLiteral("/warm"),
                                                   QJsonObject{{"tier", 1}, {"days", 1}}),
                             Exception::InvalidObjectState);
    QVERIFY(!s3.checkReadyForDownload(bucket, QStringLiteral("/warm")));
}

void TestCloudAmazonS3Moto::batchDelete()
{
    const QString bucket = makeBucket();
    QVERIFY(!bucket.isEmpty());
    CloudAmazonS3& s3 = *m_account.s3;
    QJsonArray objects;
    for (const QString& name : {QStringLiteral("/a.txt"), QStringLiteral("/dir/b c.txt"),
                                QStringLiteral("/dir/&amp;<x>.txt")}) {
        s3.upload(bucket, name, QVariantMap(), QByteArray("x"), QUuid());
        objects.append(QJsonObject{{"Name", name}});
    }
    s3.upload(bucket, QStringLiteral("/kept"), QVariantMap(), QByteArray("k"), QUuid());

    QVERIFY(static_cast<IConnection&>(s3).delete_(bucket, objects).isEmpty());
    QString marker;
    const QJsonArray left = s3.listing(bucket, QString(), marker, QString(), 100).array();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("/kept"));
}

QTEST_GUILESS_MAIN(TestCloudAmazonS3Moto)
#include "tst_cloudamazons3moto.moc"
