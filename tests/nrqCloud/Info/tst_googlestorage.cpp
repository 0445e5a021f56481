#include <QTest>

#include "Info/googlestorage.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

using Choice = QPair<QString, QString>;
using Choices = QList<Choice>;

class tst_GoogleStorage : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void defaultEndpoint_data();
    void defaultEndpoint();
    void locations_data();
    void locations();
    void storageClasses();
    void tablesSharedByRecords();
};

void tst_GoogleStorage::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    const qint64 TiB = MiB * MiB;
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive; the abort sends
    // nothing, and the service forgets the upload a week after its begin
    QTest::newRow("GoogleStorage") << Record(new GoogleStorage)
        << NrqTest::expectedBaseFields({7, 5 * MiB, 5120 * MiB, qint64(20000), 5 * TiB, qint64(0), 3, 1,
                                        false, true, false, true, false, false, false, 7, true});
}

void tst_GoogleStorage::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_GoogleStorage::defaultEndpoint_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UseSsl true") << "https" << "https://storage.googleapis.com";
    QTest::newRow("UseSsl false") << "http" << "http://storage.googleapis.com";
}

void tst_GoogleStorage::defaultEndpoint()
{
    QFETCH(QString, scheme);
    QFETCH(QString, expected);

    QUrl endpoint = GoogleStorage().defaultEndpoint();
    QVERIFY(endpoint.isValid());
    QVERIFY(endpoint.scheme().isEmpty());
    QVERIFY(endpoint.path().isEmpty());

    endpoint.setScheme(scheme);
    QCOMPARE(endpoint.toString(), expected);
}

void tst_GoogleStorage::locations_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");

    QTest::newRow("first") << 0 << "Changhua County, Taiwan" << "asia-east1";
    // Rows 12 to 14 hold the only non-ASCII letters.
    QTest::newRow("Zurich") << 11 << "Z\u00fcrich, Switzerland" << "europe-west6";
    QTest::newRow("Montreal") << 12 << "Montr\u00e9al, Qu\u00e9bec, Canada" << "northamerica-northeast1";
    QTest::newRow("Sao Paulo") << 13 << "S\u00e3o Paulo, Brazil" << "southamerica-east1";
    QTest::newRow("last") << 18 << "Los Angeles, California, USA" << "us-west2";
}

void tst_GoogleStorage::locations()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, id);

    const Choices& locations = GoogleStorage().regions();
    QCOMPARE(locations.size(), 19);
    QCOMPARE(locations.at(row), Choice(text, id));
}

void tst_GoogleStorage::storageClasses()
{
    const Choices& classes = GoogleStorage().storageType();

    QCOMPARE(classes.size(), 4);
    QCOMPARE(classes.first(), Choice(QStringLiteral("Standard"), QStringLiteral("STANDARD")));
    QCOMPARE(classes.at(1), Choice(QStringLiteral("Durable reduced availability"),
                                   QStringLiteral("DURABLE_REDUCED_AVAILABILITY")));
    QCOMPARE(classes.last(), Choice(QStringLiteral("Coldline"), QStringLiteral("COLDLINE")));
}

void tst_GoogleStorage::tablesSharedByRecords()
{
    const GoogleStorage one;
    const GoogleStorage two;
    QCOMPARE(&one.regions(), &two.regions());
    QCOMPARE(&one.storageType(), &two.storageType());
}

QTEST_GUILESS_MAIN(tst_GoogleStorage)
#include "tst_googlestorage.moc"
