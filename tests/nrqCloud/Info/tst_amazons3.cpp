#include <QtTest>

#include <memory>

#include "inforecordfields.h"

#include "Core/version.h"
#include "Info/amazons3.h"
#include "Info/amazons3chinese.h"
#include "Info/nrqzkamazons3.h"
#include "Info/servicehosts.h"

using namespace NRQ::Cloud;
using Info::AmazonS3;
using Info::AmazonS3Like;

namespace {

std::unique_ptr<AmazonS3> makeRecord(const QString& kind)
{
    if (kind == QLatin1String("AmazonS3"))
        return std::make_unique<AmazonS3>();
    if (kind == QLatin1String("AmazonS3Chinese"))
        return std::make_unique<Info::AmazonS3Chinese>();
    if (kind == QLatin1String("NrqZkAmazonS3"))
        return std::make_unique<Info::NrqZkAmazonS3>();
    return nullptr;
}

QVariantMap amazonValues(int type)
{
    return {
        {QStringLiteral("type"), type},
        {QStringLiteral("supportEmptyFolder"), true},
        {QStringLiteral("supportSignedUrl"), true},
        {QStringLiteral("supportMultipartThread"), true},
        {QStringLiteral("minChunkSize"), qint64(5242880)},
        {QStringLiteral("maxChunkSize"), qint64(5368709120)},
        {QStringLiteral("maxChunkCount"), qint64(10000)},
        {QStringLiteral("maxFileSize"), qint64(5497558138880)},
        {QStringLiteral("maxDeleteCount"), qint64(1000)},
        {QStringLiteral("encryptionContainer"), 3},
        {QStringLiteral("compressionContainer"), 1},
        {QStringLiteral("supportArchive"), true},
        {QStringLiteral("versionDelimiter"), QStringLiteral("$")},
        {QStringLiteral("supportMultipart"), true},
        {QStringLiteral("supportContinueUpload"), true},
        {QStringLiteral("abortRemovesParts"), true},
        {QStringLiteral("partsDiscardedAfterDays"), 0},
        {QStringLiteral("partsDiscardedAfterBegin"), false},
        {QStringLiteral("supportSignature"),
         QVariantList{int(AmazonS3Like::V2), int(AmazonS3Like::V4)}},
        {QStringLiteral("defaultSignature"), int(AmazonS3Like::V4)},
        {QStringLiteral("defaultEndpoint"),
         QString(QLatin1String("//") + QLatin1String(Info::ServiceHost::AmazonS3))},
        {QStringLiteral("supportRegions"), false},
        {QStringLiteral("defaultRegion"), QStringLiteral("us-east-1")},
        {QStringLiteral("regionCount"), 21},
    };
}

using Row = QPair<QString, QString>;

} // namespace

class TestAmazonS3 : public QObject
{
    Q_OBJECT

private slots:
    void recordValues_data();
    void recordValues();
    void typeConstructor();
    void amazonRegionRows_data();
    void amazonRegionRows();
    void amazonRegionTableShape();
    void chinaRegionTable();
    void regionTablesShared();
    void userAgent();
};

void TestAmazonS3::recordValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("AmazonS3") << "AmazonS3" << amazonValues(2);

    QVariantMap china = amazonValues(20);
    china[QStringLiteral("defaultEndpoint")] =
        QString(QLatin1String("//") + QLatin1String(Info::ServiceHost::AmazonS3China));
    china[QStringLiteral("defaultRegion")] = QStringLiteral("cn-north-1");
    china[QStringLiteral("regionCount")] = 1;
    QTest::newRow("AmazonS3Chinese") << "AmazonS3Chinese" << china;

    QTest::newRow("NrqZkAmazonS3") << "NrqZkAmazonS3" << amazonValues(37);
}

void TestAmazonS3::recordValues()
{
    QFETCH(QString, kind);
    QFETCH(QVariantMap, expected);

    const std::unique_ptr<AmazonS3> record = makeRecord(kind);
    QVERIFY(record);
    NRQ_COMPARE_FIELDS(NrqTest::s3Fields(*record), expected);
    QVERIFY2(NrqTest::isBareHost(record->defaultEndpoint()),
             qPrintable(record->defaultEndpoint().toString()));
}

void TestAmazonS3::typeConstructor()
{
    // The constructor taking a type keeps every Amazon value but the type.
    const AmazonS3 record(TypeNrqZkAmazonS3);
    QVariantMap expected = amazonValues(37);
    NRQ_COMPARE_FIELDS(NrqTest::s3Fields(record), expected);
}

void TestAmazonS3::amazonRegionRows_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("label");

    QTest::newRow("first") << "af-south-1" << "Africa (Cape Town)" << "s3.af-south-1";
    QTest::newRow("dash label") << "ap-northeast-3" << "APAC (Osaka)" << "s3-ap-northeast-3";
    QTest::newRow("dot label") << "eu-south-1" << "EU (Milan)" << "s3.eu-south-1";
    QTest::newRow("bare label") << "us-east-1" << "US East (N. Virginia)" << "s3";
    QTest::newRow("sao paulo") << "sa-east-1" << "SA East (Sao Paulo)" << "s3-sa-east-1";
    QTest::newRow("last") << "us-west-2" << "US West (Oregon)" << "s3-us-west-2";
}

void TestAmazonS3::amazonRegionRows()
{
    QFETCH(QString, region);
    QFETCH(QString, displayName);
    QFETCH(QString, label);
    const AmazonS3 record;
    QVERIFY(record.regions().contains(region));
    QCOMPARE(record.regions().value(region), Row(displayName, label));
}

void TestAmazonS3::amazonRegionTableShape()
{
    const AmazonS3Like::RegionTable& table = AmazonS3().regions();
    QCOMPARE(table.size(), 21);
    QCOMPARE(table.firstKey(), QStringLiteral("af-south-1"));
    QCOMPARE(table.lastKey(), QStringLiteral("us-west-2"));
    QVERIFY(!table.contains(QStringLiteral("cn-north-1")));
    QVERIFY(!table.contains(QStringLiteral("US-EAST-1")));
    QVERIFY(table.contains(AmazonS3().defaultRegion()));

    // Labels follow one rule with three exceptions; this catches a mistyped row.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        QString expected = QLatin1String("s3-") + it.key();
        if (it.key() == QLatin1String("us-east-1"))
            expected = QStringLiteral("s3");
        else if (it.key() == QLatin1String("eu-south-1") || it.key() == QLatin1String("af-south-1"))
            expected = QLatin1String("s3.") + it.key();
        QCOMPARE(it.value().second, expected);
        QVERIFY(!it.value().first.isEmpty());
    }
}

void TestAmazonS3::chinaRegionTable()
{
    const Info::AmazonS3Chinese record;
    QCOMPARE(record.regions().size(), 1);
    QCOMPARE(record.regions().value(QStringLiteral("cn-north-1")),
             Row(QStringLiteral("China"), QStringLiteral("cn-north-1")));
    QVERIFY(record.regions().contains(record.defaultRegion()));
    QVERIFY(!record.regions().contains(QStringLiteral("us-east-1")));
}

void TestAmazonS3::regionTablesShared()
{
    const AmazonS3 amazon;
    const Info::NrqZkAmazonS3 zk;
    const Info::AmazonS3Chinese china;
    QCOMPARE(&amazon.regions(), &AmazonS3::AmazonS3RegionTable);
    QCOMPARE(&zk.regions(), &AmazonS3::AmazonS3RegionTable);
    QCOMPARE(&china.regions(), &Info::AmazonS3Chinese::AmazonS3ChineseRegionTable);
    // Through the base class the override is the one that answers.
    const AmazonS3Like& asBase = china;
    QCOMPARE(asBase.regions().size(), 1);
}

void TestAmazonS3::userAgent()
{
    const AmazonS3 amazon;
    const Info::AmazonS3Chinese china;
    const Info::NrqZkAmazonS3 zk;
    const AmazonS3Like compatible(TypeS3Compatible);

    const QVersionNumber& version = NRQ::Core::Version::number();
    const QString expected = QStringLiteral("APN/1.0 QuillmarshLab/1.0 Backup/%1.%2")
                                 .arg(version.segmentAt(0))
                                 .arg(version.segmentAt(1));
    QCOMPARE(amazon.userAgent(), expected);
    QCOMPARE(&china.userAgent(), &amazon.userAgent());
    QCOMPARE(&zk.userAgent(), &amazon.userAgent());
    QVERIFY(compatible.userAgent() != amazon.userAgent());
}

QTEST_GUILESS_MAIN(TestAmazonS3)
#include "tst_amazons3.moc"
