#include <QTest>

#include "Info/azureblob.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

using Choice = QPair<QString, QString>;
using Choices = QList<Choice>;

class tst_AzureBlob : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void defaultEndpoint();
    void accessTypes();
    void accountTypes();
    void accountTypeEndpoint_data();
    void accountTypeEndpoint();
    void accountTypeEndpointKeys();
    void gettersHandOutCopies();
};

void tst_AzureBlob::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    const qint64 TiB = MiB * MiB;
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive; an abort
    // removes nothing: uncommitted blocks go a week after the last one
    QTest::newRow("AzureBlob") << Record(new AzureBlob)
        << NrqTest::expectedBaseFields({3, qint64(1), 100 * MiB, qint64(50000), 8 * TiB, qint64(0), 3, 1,
                                        false, true, true, true, true, true, false, 7});
}

void tst_AzureBlob::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_AzureBlob::defaultEndpoint()
{
    const AzureBlob record;
    const QUrl endpoint = record.defaultEndpoint();

    QVERIFY(endpoint.isValid());
    QVERIFY(endpoint.scheme().isEmpty());
    QVERIFY(endpoint.path().isEmpty());
    QCOMPARE(endpoint.host(), QStringLiteral("blob.core.windows.net"));

    // A connection completes it with the scheme of "UseSsl".
    QUrl https = endpoint;
    https.setScheme(QStringLiteral("https"));
    QCOMPARE(https.toString(), QStringLiteral("https://blob.core.windows.net"));
}

void tst_AzureBlob::accessTypes()
{
    const Choices access = AzureBlob().accessType();

    QCOMPARE(access.size(), 3);
    QCOMPARE(access.first(), Choice(QStringLiteral("Full public read access"), QStringLiteral("container")));
    QCOMPARE(access.at(1), Choice(QStringLiteral("Public read access for blobs only"), QStringLiteral("blob")));
    QCOMPARE(access.last().first, QStringLiteral("No public read access"));
    // Empty but not null: the connection sends no access level for it.
    QVERIFY(access.last().second.isEmpty());
    QVERIFY(!access.last().second.isNull());
}

void tst_AzureBlob::accountTypes()
{
    const Choices kinds = AzureBlob().accountTypes();

    const QStringList expected{QStringLiteral("Public"), QStringLiteral("Germany"), QStringLiteral("China"),
                               QStringLiteral("Government"), QStringLiteral("AzureStack")};
    QCOMPARE(kinds.size(), expected.size());
    for (int i = 0; i < kinds.size(); ++i) {
        QCOMPARE(kinds.at(i).first, expected.at(i));
        QCOMPARE(kinds.at(i).second, expected.at(i));
    }
    // The values are what the connection reads from the account's "Type".
    QCOMPARE(kinds.first().second, Config::AzureBlob::AccountTypePublic);
    QCOMPARE(kinds.last().second, Config::AzureBlob::AccountTypeAzureStack);
}

void tst_AzureBlob::accountTypeEndpoint_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("host");

    QTest::newRow("Public") << "Public" << "blob.core.windows.net";
    QTest::newRow("Germany") << "Germany" << "blob.core.cloudapi.de";
    QTest::newRow("China") << "China" << "blob.core.chinacloudapi.cn";
    QTest::newRow("Government") << "Government" << "blob.core.usgovcloudapi.net";
}

void tst_AzureBlob::accountTypeEndpoint()
{
    QFETCH(QString, kind);
    QFETCH(QString, host);

    const QMap<QString, QUrl> endpoints = AzureBlob().accountTypeEndpoint();
    QVERIFY(endpoints.contains(kind));
    const QUrl url = endpoints.value(kind);
    QVERIFY(url.isValid());
    QVERIFY(url.scheme().isEmpty());
    QVERIFY(url.path().isEmpty());
    QCOMPARE(url.host(), host);
}

void tst_AzureBlob::accountTypeEndpointKeys()
{
    const AzureBlob record;
    const QMap<QString, QUrl> endpoints = record.accountTypeEndpoint();

    QCOMPARE(endpoints.size(), 5);
    QCOMPARE(endpoints.firstKey(), QStringLiteral("AzureStack"));
    QCOMPARE(endpoints.lastKey(), QStringLiteral("Public"));
    // Azure Stack accounts name their own endpoint.
    QVERIFY(endpoints.contains(QStringLiteral("AzureStack")));
    QVERIFY(endpoints.value(QStringLiteral("AzureStack")).isEmpty());
    QVERIFY(!endpoints.contains(QStringLiteral("public")));
    QCOMPARE(endpoints.value(QStringLiteral("Public")), record.defaultEndpoint());

    // Every account kind offered to the user has an entry.
    for (const Choice& kind : record.accountTypes())
        QVERIFY2(endpoints.contains(kind.second), qPrintable(kind.second));
}

void tst_AzureBlob::gettersHandOutCopies()
{
    const AzureBlob record;

    Choices access = record.accessType();
    access.clear();
    Choices kinds = record.accountTypes();
    kinds.removeFirst();
    QMap<QString, QUrl> endpoints = record.accountTypeEndpoint();
    endpoints.insert(QStringLiteral("Public"), QUrl(QStringLiteral("//changed.example")));
    QUrl endpoint = record.defaultEndpoint();
    endpoint.setHost(QStringLiteral("changed.example"));

    const AzureBlob other;
    QCOMPARE(record.accessType().size(), 3);
    QCOMPARE(other.accountTypes().size(), 5);
    QCOMPARE(other.accountTypeEndpoint().value(QStringLiteral("Public")).host(),
             QStringLiteral("blob.core.windows.net"));
    QCOMPARE(record.defaultEndpoint().host(), QStringLiteral("blob.core.windows.net"));
}

QTEST_GUILESS_MAIN(tst_AzureBlob)
#include "tst_azureblob.moc"
