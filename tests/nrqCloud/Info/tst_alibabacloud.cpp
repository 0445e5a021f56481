#include <QTest>

#include "Info/alibabacloud.h"
#include "Info/pellox.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

using Signatures = QList<AmazonS3Like::Signature>;
using Region = QPair<QString, QString>;

class tst_AlibabaCloud : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void s3Values();
    void regionLookup_data();
    void regionLookup();
    void regionHosts();
    void userAgent();
};

void tst_AlibabaCloud::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    const qint64 TiB = MiB * MiB;
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("AlibabaCloud") << Record(new AlibabaCloud)
        << NrqTest::expectedBaseFields({30, 5 * MiB, 5120 * MiB, qint64(10000), 48 * TiB, qint64(1000), 3, 1,
                                        true, true, true, true, true, false});
}

void tst_AlibabaCloud::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_AlibabaCloud::s3Values()
{
    const AlibabaCloud record;

    // Signature version 2 is not offered.
    QCOMPARE(record.supportSignature(), Signatures{AmazonS3Like::V4});
    QCOMPARE(record.defaultSignature(), AmazonS3Like::V4);
    QVERIFY(record.supportRegions());
    QCOMPARE(record.defaultRegion(), QStringLiteral("oss-cn-hangzhou"));

    const QUrl& endpoint = record.defaultEndpoint();
    QVERIFY(endpoint.isValid());
    QVERIFY(endpoint.scheme().isEmpty());
    QVERIFY(endpoint.path().isEmpty());
    QCOMPARE(endpoint.host(), QStringLiteral("aliyuncs.com"));

    const AmazonS3Like::RegionTable& regions = record.regions();
    QCOMPARE(regions.size(), 17);
    QCOMPARE(regions.firstKey(), QStringLiteral("oss-ap-northeast-1"));
    QCOMPARE(regions.lastKey(), QStringLiteral("oss-us-west-1"));
    QVERIFY(regions.contains(record.defaultRegion()));
    QCOMPARE(&regions, &AlibabaCloud::AlibabaRegionTable);
    QCOMPARE(&AlibabaCloud().regions(), &regions);
}

void tst_AlibabaCloud::regionLookup_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("first") << "oss-ap-northeast-1" << true << "Asia Pacific NE 1 (Tokyo)";
    QTest::newRow("Mumbai") << "oss-ap-south-1" << true << "Asia Pacific SOU 1 (Mumbai)";
    QTest::newRow("default") << "oss-cn-hangzhou" << true << "China East 1 (Hangzhou)";
    QTest::newRow("lower-case name") << "oss-cn-zhangjiakou" << true << "China North 3 (zhangjiakou)";
    QTest::newRow("last") << "oss-us-west-1" << true << "US West 1 (Silicon Valley)";
    QTest::newRow("id without prefix") << "cn-hangzhou" << false << "";
    QTest::newRow("Pellox id") << "us-east-1" << false << "";
}

void tst_AlibabaCloud::regionLookup()
{
    QFETCH(QString, region);
    QFETCH(bool, present);
    QFETCH(QString, displayName);

    const AmazonS3Like::RegionTable& regions = AlibabaCloud().regions();
    QCOMPARE(regions.contains(region), present);
    if (present)
        QCOMPARE(regions.value(region), Region(displayName, region));
}

// A request host is the label, a dot and the service domain; every label
// equals its region id.
void tst_AlibabaCloud::regionHosts()
{
    const AlibabaCloud record;
    const AmazonS3Like::RegionTable& regions = record.regions();
    for (auto it = regions.cbegin(); it != regions.cend(); ++it) {
        QCOMPARE(it.value().second, it.key());
        QVERIFY2(!it.value().first.isEmpty(), qPrintable(it.key()));

        const QString host = it.value().second + QLatin1Char('.') + record.defaultEndpoint().host();
        QUrl url;
        url.setHost(host, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(host));
    }
    QCOMPARE(regions.value(record.defaultRegion()).second + QLatin1Char('.') + record.defaultEndpoint().host(),
             QStringLiteral("oss-cn-hangzhou.aliyuncs.com"));
}

void tst_AlibabaCloud::userAgent()
{
    const AlibabaCloud record;
    const AmazonS3Like generic(TypeS3Compatible);
    const Pellox pellox;

    QCOMPARE(&record.userAgent(), &generic.userAgent());
    QVERIFY(record.userAgent() != pellox.userAgent());
}

QTEST_GUILESS_MAIN(tst_AlibabaCloud)
#include "tst_alibabacloud.moc"
