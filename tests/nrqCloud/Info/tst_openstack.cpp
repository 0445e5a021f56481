#include <QCoreApplication>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include "Info/hpcloud.h"
#include "Info/openstack.h"
#include "Info/oraclecloud.h"
#include "Info/rackspace.h"
#include "Info/softlayer.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

namespace {

const qint64 MiB = Q_INT64_C(1048576);
const qint64 GiB = 1024 * MiB;
const qint64 TiB = 1024 * GiB;

QSharedPointer<OpenStack> swift(OpenStack* record)
{
    return QSharedPointer<OpenStack>(record);
}

// Answers every text of the "QObject" context with a marked copy, so a test
// sees which texts went through the translation and with which context.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "QObject") != 0)
            return QString();
        return QLatin1String("~") + QString::fromUtf8(sourceText);
    }

    bool isEmpty() const override
    {
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(QSharedPointer<NRQ::Cloud::Info::OpenStack>)

class tst_OpenStack : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void authentication_data();
    void authentication();
    void endpointTable_data();
    void endpointTable();
    void endpointLookup_data();
    void endpointLookup();
    void softLayerDallasAlias();
    void namesTranslatedPerRecord();
};

void tst_OpenStack::capabilities_data()
{
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("OpenStack") << Record(new OpenStack(TypeOpenstack))
        << NrqTest::expectedBaseFields({6, 5 * MiB, 5 * GiB, qint64(1000), 10 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, false, false});
    QTest::newRow("OpenStack keeps its argument") << Record(new OpenStack(TypeHPHelion))
        << NrqTest::expectedBaseFields({10, 5 * MiB, 5 * GiB, qint64(1000), 10 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, false, false});
    QTest::newRow("Rackspace") << Record(new Rackspace)
        << NrqTest::expectedBaseFields({5, 5 * MiB, 5 * GiB, qint64(1000), 10 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, false, false});
    QTest::newRow("OracleCloud") << Record(new OracleCloud)
        << NrqTest::expectedBaseFields({4, 5 * MiB, 5 * GiB, qint64(2048), 10 * TiB, qint64(0), 3, 0,
                                        false, true, true, true, false, false});
    QTest::newRow("SoftLayer") << Record(new SoftLayer)
        << NrqTest::expectedBaseFields({8, 5 * MiB, 5 * GiB, qint64(1000), 10 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, false, false});
    QTest::newRow("HPCloud") << Record(new HPCloud)
        << NrqTest::expectedBaseFields({9, 5 * MiB, 5 * GiB, qint64(1000), 10 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, false, false});
}

void tst_OpenStack::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_OpenStack::authentication_data()
{
    QTest::addColumn<QSharedPointer<OpenStack> >("record");
    QTest::addColumn<bool>("v1");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<bool>("v3");
    QTest::addColumn<int>("endpointCount");

    QTest::newRow("OpenStack") << swift(new OpenStack(TypeOpenstack)) << true << true << true << 0;
    QTest::newRow("Rackspace") << swift(new Rackspace) << true << true << false << 2;
    QTest::newRow("OracleCloud") << swift(new OracleCloud) << true << true << true << 7;
    QTest::newRow("SoftLayer") << swift(new SoftLayer) << true << false << false << 18;
    QTest::newRow("HPCloud") << swift(new HPCloud) << true << true << true << 0;
}

void tst_OpenStack::authentication()
{
    QFETCH(QSharedPointer<OpenStack>, record);
    QFETCH(bool, v1);
    QFETCH(bool, v2);
    QFETCH(bool, v3);
    QFETCH(int, endpointCount);

    QCOMPARE(record->supportAuthV1(), v1);
    QCOMPARE(record->supportAuthV2(), v2);
    QCOMPARE(record->supportAuthV3(), v3);
    QCOMPARE(record->endpoints().size(), endpointCount);
    QVERIFY(record->needToSetAccountTempUrlKeyIfMissing());
}

void tst_OpenStack::endpointTable_data()
{
    QTest::addColumn<QSharedPointer<OpenStack> >("record");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("path");

    // Map order is the order of the names, not the order of insertion.
    QTest::newRow("Rackspace") << swift(new Rackspace) << "UK-based" << "US-based" << "/";
    QTest::newRow("OracleCloud") << swift(new OracleCloud) << "APAC Commercial 1 (ap1)"
                                 << "US Commercial 2 (us2)" << "/auth/";
    QTest::newRow("SoftLayer") << swift(new SoftLayer) << "Amsterdam" << "US Dallas" << "/auth/";
}

void tst_OpenStack::endpointTable()
{
    QFETCH(QSharedPointer<OpenStack>, record);
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, path);

    const QMap<QString, QUrl>& endpoints = record->endpoints();
    QVERIFY(!endpoints.isEmpty());
    QCOMPARE(endpoints.firstKey(), firstName);
    QCOMPARE(endpoints.lastKey(), lastName);

    // The connection adds the scheme from "UseSsl"; a record must not fix it.
    for (auto it = endpoints.cbegin(); it != endpoints.cend(); ++it) {
        const QUrl& url = it.value();
        QVERIFY2(url.isValid(), qPrintable(it.key()));
        QVERIFY2(url.scheme().isEmpty(), qPrintable(it.key()));
        QVERIFY2(!url.host().isEmpty(), qPrintable(it.key()));
        QCOMPARE(url.port(), -1);
        QCOMPARE(url.path(), path);

        QUrl https = url;
        https.setScheme(QStringLiteral("https"));
        QCOMPARE(https.toString(), QLatin1String("https://") + url.host() + path);
    }
}

void tst_OpenStack::endpointLookup_data()
{
    QTest::addColumn<QSharedPointer<OpenStack> >("record");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");

    QTest::newRow("Rackspace US") << swift(new Rackspace) << "US-based"
                                  << "identity.api.rackspacecloud.com";
    QTest::newRow("Rackspace UK") << swift(new Rackspace) << "UK-based"
                                  << "lon.identity.api.rackspacecloud.com";
    QTest::newRow("OracleCloud us1") << swift(new OracleCloud) << "US Commercial 1 (us1)"
                                     << "us1.storage.oraclecloud.com";
    QTest::newRow("OracleCloud em3") << swift(new OracleCloud) << "EMEA Commercial 3 (em3)"
                                     << "em3.storage.oraclecloud.com";
    QTest::newRow("SoftLayer Dallas") << swift(new SoftLayer) << "Dallas"
                                      << "dal05.objectstorage.softlayer.net";
    QTest::newRow("SoftLayer Tokyo") << swift(new SoftLayer) << "Tokyo"
                                     << "tok02.objectstorage.softlayer.net";
    QTest::newRow("SoftLayer Chennai") << swift(new SoftLayer) << "Chennai"
                                       << "che01.objectstorage.softlayer.net";
}

void tst_OpenStack::endpointLookup()
{
    QFETCH(QSharedPointer<OpenStack>, record);
    QFETCH(QString, name);
    QFETCH(QString, host);

    QVERIFY(record->endpoints().contains(name));
    QCOMPARE(record->endpoints().value(name).host(), host);
}

void tst_OpenStack::softLayerDallasAlias()
{
    const SoftLayer record;
    const QMap<QString, QUrl>& endpoints = record.endpoints();

    QCOMPARE(endpoints.value(QStringLiteral("US Dallas")), endpoints.value(QStringLiteral("Dallas")));

    // Every other data centre has an endpoint of its own.
    QSet<QString> hosts;
    for (const QUrl& url : endpoints)
        hosts.insert(url.host());
    QCOMPARE(hosts.size(), endpoints.size() - 1);
}

void tst_OpenStack::namesTranslatedPerRecord()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    const QList<QSharedPointer<OpenStack> > translated{swift(new Rackspace), swift(new OracleCloud),
                                                       swift(new SoftLayer)};
    QCoreApplication::removeTranslator(&translator);

    for (const QSharedPointer<OpenStack>& record : translated) {
        QVERIFY(!record->endpoints().isEmpty());
        for (const QString& name : record->endpoints().keys())
            QVERIFY2(name.startsWith(QLatin1Char('~')), qPrintable(name));
    }
    const QMap<QString, QUrl>& softLayer = translated.last()->endpoints();
    QCOMPARE(softLayer.size(), 18);
    QCOMPARE(softLayer.value(QStringLiteral("~Sao Paulo")).host(),
             QStringLiteral("sao01.objectstorage.softlayer.net"));

    // A record made afterwards is built with the translation then installed.
    const SoftLayer plain;
    QVERIFY(plain.endpoints().contains(QStringLiteral("Dallas")));
}

QTEST_GUILESS_MAIN(tst_OpenStack)
#include "tst_openstack.moc"
