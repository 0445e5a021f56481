#include <QTest>

#include "Info/amazons3like.h"
#include "Info/nrqzkpellox.h"
#include "Info/nrqzkpelloxstage.h"
#include "Info/pellox.h"
#include "Info/pelloxstage.h"
#include "Info/servicehosts.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

using S3Record = QSharedPointer<AmazonS3Like>;
using Signatures = QList<AmazonS3Like::Signature>;
using Region = QPair<QString, QString>;

Q_DECLARE_METATYPE(QSharedPointer<NRQ::Cloud::Info::AmazonS3Like>)

namespace {

const qint64 MiB = Q_INT64_C(1048576);
const qint64 GiB = 1024 * MiB;
const qint64 TiB = 1024 * GiB;

} // namespace

class tst_Pellox : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void s3Values_data();
    void s3Values();
    void regionLookup_data();
    void regionLookup();
    void regionHosts_data();
    void regionHosts();
    void tablesSharedByClass();
    void userAgent();
};

void tst_Pellox::capabilities_data()
{
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("Pellox") << Record(new Pellox)
        << NrqTest::expectedBaseFields({29, 5 * MiB, 5 * GiB, qint64(10000), 5 * TiB, qint64(0), 3, 1,
                                        true, true, true, true, true, false});
    QTest::newRow("Pellox (ZK)") << Record(new NrqZkPellox)
        << NrqTest::expectedBaseFields({34, 5 * MiB, 5 * GiB, qint64(10000), 5 * TiB, qint64(0), 3, 1,
                                        true, true, true, true, true, false});
    QTest::newRow("Pellox Stage") << Record(new PelloxStage)
        << NrqTest::expectedBaseFields({36, 5 * MiB, 5 * GiB, qint64(10000), 5 * TiB, qint64(0), 3, 1,
                                        true, true, true, true, true, false});
    QTest::newRow("Pellox (ZK) Stage") << Record(new NrqZkPelloxStage)
        << NrqTest::expectedBaseFields({35, 5 * MiB, 5 * GiB, qint64(10000), 5 * TiB, qint64(0), 3, 1,
                                        true, true, true, true, true, false});
    QTest::newRow("Pellox of a given type") << Record(new Pellox(TypeNrqZkPellox))
        << NrqTest::expectedBaseFields({34, 5 * MiB, 5 * GiB, qint64(10000), 5 * TiB, qint64(0), 3, 1,
                                        true, true, true, true, true, false});
}

void tst_Pellox::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_Pellox::s3Values_data()
{
    QTest::addColumn<S3Record>("record");
    QTest::addColumn<QString>("endpointHost");
    QTest::addColumn<int>("regionCount");
    QTest::addColumn<QString>("firstRegion");
    QTest::addColumn<QString>("lastRegion");

    const QString storage = QLatin1String(ServiceHost::PelloxStorage);
    const QString stage = QLatin1String(ServiceHost::PelloxStageStorage);
    QTest::newRow("Pellox") << S3Record(new Pellox) << storage << 13 << "ap-northeast-1" << "us-west-1";
    QTest::newRow("Pellox (ZK)") << S3Record(new NrqZkPellox) << storage << 13 << "ap-northeast-1"
                                 << "us-west-1";
    QTest::newRow("Pellox Stage") << S3Record(new PelloxStage) << stage << 2 << "us-east-1" << "us-west-1";
    QTest::newRow("Pellox (ZK) Stage") << S3Record(new NrqZkPelloxStage) << stage << 2 << "us-east-1"
                                       << "us-west-1";
}

void tst_Pellox::s3Values()
{
    QFETCH(S3Record, record);
    QFETCH(QString, endpointHost);
    QFETCH(int, regionCount);
    QFETCH(QString, firstRegion);
    QFETCH(QString, lastRegion);

    QCOMPARE(record->supportSignature(), (Signatures{AmazonS3Like::V2, AmazonS3Like::V4}));
    QCOMPARE(record->defaultSignature(), AmazonS3Like::V4);
    QVERIFY(record->supportRegions());
    QCOMPARE(record->defaultRegion(), QStringLiteral("us-east-1"));

    const QUrl& endpoint = record->defaultEndpoint();
    QVERIFY(endpoint.isValid());
    QVERIFY(endpoint.scheme().isEmpty());
    QVERIFY(endpoint.path().isEmpty());
    QCOMPARE(endpoint.port(), -1);
    QCOMPARE(endpoint.host(), endpointHost);

    const AmazonS3Like::RegionTable& regions = record->regions();
    QCOMPARE(regions.size(), regionCount);
    QCOMPARE(regions.firstKey(), firstRegion);
    QCOMPARE(regions.lastKey(), lastRegion);
    QVERIFY(regions.contains(record->defaultRegion()));
}

void tst_Pellox::regionLookup_data()
{
    QTest::addColumn<S3Record>("record");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("label");

    QTest::newRow("Pellox first") << S3Record(new Pellox) << "ap-northeast-1" << true
                                  << "AP Northeast 1 (Tokyo)" << "s3.ap-northeast-1";
    QTest::newRow("Pellox us-east-1") << S3Record(new Pellox) << "us-east-1" << true
                                      << "US East 1 (N. Virginia)" << "s3";
    QTest::newRow("Pellox eu-central-2") << S3Record(new Pellox) << "eu-central-2" << true
                                         << "EU Central 2 (Frankfurt)" << "s3.eu-central-2";
    QTest::newRow("Pellox us-east-2") << S3Record(new Pellox) << "us-east-2" << true
                                      << "US East 2 (N. Virginia)" << "s3.us-east-2";
    QTest::newRow("Pellox last") << S3Record(new Pellox) << "us-west-1" << true
                                 << "US West (Oregon)" << "s3.us-west-1";
    QTest::newRow("Pellox no us-west-2") << S3Record(new Pellox) << "us-west-2" << false << "" << "";
    QTest::newRow("Pellox ids are case-sensitive") << S3Record(new Pellox) << "US-EAST-1" << false << "" << "";
    QTest::newRow("Stage us-east-1") << S3Record(new PelloxStage) << "us-east-1" << true
                                     << "US East 1 (N. Virginia)" << "s3";
    QTest::newRow("Stage us-west-1") << S3Record(new PelloxStage) << "us-west-1" << true
                                     << "US West (Oregon)" << "s3.us-west-1";
    QTest::newRow("Stage no us-east-2") << S3Record(new PelloxStage) << "us-east-2" << false << "" << "";
    QTest::newRow("ZK Stage no eu-central-1") << S3Record(new NrqZkPelloxStage) << "eu-central-1" << false
                                              << "" << "";
}

void tst_Pellox::regionLookup()
{
    QFETCH(S3Record, record);
    QFETCH(QString, region);
    QFETCH(bool, present);
    QFETCH(QString, displayName);
    QFETCH(QString, label);

    const AmazonS3Like::RegionTable& regions = record->regions();
    QCOMPARE(regions.contains(region), present);
    if (present)
        QCOMPARE(regions.value(region), Region(displayName, label));
}

void tst_Pellox::regionHosts_data()
{
    QTest::addColumn<S3Record>("record");

    QTest::newRow("Pellox") << S3Record(new Pellox);
    QTest::newRow("Pellox Stage") << S3Record(new PelloxStage);
}

// A request host is a label, a dot and the endpoint's host: every row must
// give a usable host name, and the labels follow the service's naming.
void tst_Pellox::regionHosts()
{
    QFETCH(S3Record, record);

    const AmazonS3Like::RegionTable& regions = record->regions();
    for (auto it = regions.cbegin(); it != regions.cend(); ++it) {
        const QString& id = it.key();
        const QString& label = it.value().second;
        QVERIFY2(!it.value().first.isEmpty(), qPrintable(id));
        QCOMPARE(label, id == QLatin1String("us-east-1") ? QStringLiteral("s3") : QLatin1String("s3.") + id);

        const QString host = label + QLatin1Char('.') + record->defaultEndpoint().host();
        QUrl url;
        url.setHost(host, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(host));
        QCOMPARE(url.host(), host);
    }
}

void tst_Pellox::tablesSharedByClass()
{
    const Pellox pellox;
    const NrqZkPellox zk;
    const PelloxStage stage;
    const NrqZkPelloxStage zkStage;

    QCOMPARE(&pellox.regions(), &Pellox::PelloxRegionTable);
    QCOMPARE(&zk.regions(), &Pellox::PelloxRegionTable);
    QCOMPARE(&stage.regions(), &PelloxStage::PelloxStageRegionTable);
    QCOMPARE(&zkStage.regions(), &PelloxStage::PelloxStageRegionTable);
    QVERIFY(stage.defaultEndpoint() != pellox.defaultEndpoint());
    QCOMPARE(zkStage.defaultEndpoint(), stage.defaultEndpoint());
    QCOMPARE(zk.defaultEndpoint(), pellox.defaultEndpoint());
}

void tst_Pellox::userAgent()
{
    const Pellox pellox;
    const NrqZkPellox zk;
    const PelloxStage stage;
    const NrqZkPelloxStage zkStage;
    const AmazonS3Like generic(TypeS3Compatible);

    // Three segments of the library version 3.2.2.132.
    QCOMPARE(pellox.userAgent(), QStringLiteral("Vantix/Backup/3.2.2"));
    QCOMPARE(&zk.userAgent(), &pellox.userAgent());
    QCOMPARE(&stage.userAgent(), &pellox.userAgent());
    QCOMPARE(&zkStage.userAgent(), &pellox.userAgent());
    QVERIFY(generic.userAgent() != pellox.userAgent());
}

QTEST_GUILESS_MAIN(tst_Pellox)
#include "tst_pellox.moc"
