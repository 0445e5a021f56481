#include <QtTest>

#include "connectionfixtures.h"

#include "Foundation/Http/clientcurl.h"

using namespace NRQ::Cloud;
using namespace ConnectionFixtures;
using Api::ClientCurl;
using Api::CloudHttp;

namespace {
const QString kUuid = QStringLiteral("{5c0d8a44-9a3b-4d77-8e43-1f0a2b3c4d5e}");
}

class TestCloudHttp : public QObject
{
    Q_OBJECT

private slots:
    void setConfigEndpoint_data();
    void setConfigEndpoint();
    void refusedWithoutAnyEndpoint_data();
    void refusedWithoutAnyEndpoint();
    void reconfigureKeepsExplicitUseSsl();
    void endpointWithoutCloudIdIsRefusedAfterApplying();
    void requestCounters_data();
    void requestCounters();
};

void TestCloudHttp::setConfigEndpoint_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QUrl>("defaultEndpoint");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("useSsl");

    const QUrl noDefault;
    const QUrl fallback(QStringLiteral("//s3.default.example"));

    QTest::newRow("http endpoint, UseSsl true")
        << QVariantMap{{"Endpoint", "http://minio.example:9000"}, {"UseSsl", true}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example:9000/" << true;
    QTest::newRow("https endpoint, UseSsl false")
        << QVariantMap{{"Endpoint", "https://minio.example"}, {"UseSsl", false}, {"CloudId", kUuid}}
        << noDefault << "http://minio.example/" << false;
    QTest::newRow("UseSsl absent talks https")
        << QVariantMap{{"Endpoint", "http://minio.example"}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example/" << true;
    QTest::newRow("UseSsl as stored text false")
        << QVariantMap{{"Endpoint", "https://minio.example"}, {"UseSsl", "false"}, {"CloudId", kUuid}}
        << noDefault << "http://minio.example/" << false;
    QTest::newRow("UseSsl as stored text true")
        << QVariantMap{{"Endpoint", "http://minio.example"}, {"UseSsl", "true"}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example/" << true;
    QTest::newRow("UseSsl without a value talks https")
        << QVariantMap{{"Endpoint", "http://minio.example"}, {"UseSsl", QVariant()}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example/" << true;
    QTest::newRow("UseSsl as empty text talks https")
        << QVariantMap{{"Endpoint", "http://minio.example"}, {"UseSsl", ""}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example/" << true;
    QTest::newRow("UseSsl as stored text 0")
        << QVariantMap{{"Endpoint", "https://minio.example"}, {"UseSsl", "0"}, {"CloudId", kUuid}}
        << noDefault << "http://minio.example/" << false;
    QTest::newRow("trailing slash is not doubled")
        << QVariantMap{{"Endpoint", "https://minio.example/"}, {"UseSsl", true}, {"CloudId", kUuid}}
        << noDefault << "https://minio.example/" << true;
    QTest::newRow("path keeps its slash")
        << QVariantMap{{"Endpoint", "https://gw.example/storage/"}, {"CloudId", kUuid}}
        << noDefault << "https://gw.example/storage/" << true;
    QTest::newRow("path gets a slash")
        << QVariantMap{{"Endpoint", "https://gw.example/storage"}, {"CloudId", kUuid}}
        << noDefault << "https://gw.example/storage/" << true;
    QTest::newRow("endpoint without scheme")
        << QVariantMap{{"Endpoint", "//minio.example"}, {"UseSsl", false}, {"CloudId", kUuid}}
        << noDefault << "http://minio.example/" << false;
    // Tolerant parsing: without "//" the text is a path, not a host.
    QTest::newRow("bare host name is a path")
        << QVariantMap{{"Endpoint", "minio.example"}, {"CloudId", kUuid}}
        << noDefault << "https:minio.example/" << true;
    QTest::newRow("configured endpoint wins over the default")
        << QVariantMap{{"Endpoint", "https://own.example"}, {"CloudId", kUuid}}
        << fallback << "https://own.example/" << true;
    QTest::newRow("no Endpoint uses the default")
        << QVariantMap{{"UseSsl", false}, {"CloudId", kUuid}}
        << fallback << "http://s3.default.example/" << false;
    QTest::newRow("empty Endpoint uses the default")
        << QVariantMap{{"Endpoint", ""}, {"CloudId", kUuid}}
        << fallback << "https://s3.default.example/" << true;
    QTest::newRow("blank Endpoint uses the default")
        << QVariantMap{{"Endpoint", "  "}, {"CloudId", kUuid}}
        << fallback << "https://s3.default.example/" << true;
}

void TestCloudHttp::setConfigEndpoint()
{
    QFETCH(QVariantMap, config);
    QFETCH(QUrl, defaultEndpoint);
    QFETCH(QString, expected);
    QFETCH(bool, useSsl);

    HttpConnection connection(TypeMinio, defaultEndpoint);
    QVERIFY(connection.setConfig(config));
    QCOMPARE(connection.endpoint().toString(), expected);
    QCOMPARE(connection.useSsl(), useSsl);
    QCOMPARE(connection.id(), QUuid(kUuid));
}

void TestCloudHttp::refusedWithoutAnyEndpoint_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::newRow("no Endpoint")
        << QVariantMap{{"UseSsl", false}, {"CloudId", kUuid}};
    QTest::newRow("empty Endpoint")
        << QVariantMap{{"Endpoint", ""}, {"UseSsl", false}, {"CloudId", kUuid}};
    QTest::newRow("null Endpoint")
        << QVariantMap{{"Endpoint", QVariant()}, {"UseSsl", false}, {"CloudId", kUuid}};
}

void TestCloudHttp::refusedWithoutAnyEndpoint()
{
    QFETCH(QVariantMap, config);
    HttpConnection connection(TypeS3Compatible);
    QVERIFY(!connection.setConfig(config));
    // Refused before reading anything else.
    QCOMPARE(connection.setEndpointCalls, 0);
    QVERIFY(connection.endpoint().isEmpty());
    QVERIFY(connection.useSsl());
    QVERIFY(connection.id().isNull());
}

void TestCloudHttp::reconfigureKeepsExplicitUseSsl()
{
    HttpConnection connection(TypeMinio);
    QVERIFY(connection.setConfig(
        {{"Endpoint", "https://minio.example"}, {"UseSsl", false}, {"CloudId", kUuid}}));
    QCOMPARE(connection.endpoint().toString(), QStringLiteral("http://minio.example/"));

    QVERIFY(connection.setConfig({{"Endpoint", "https://minio.example"}, {"CloudId", kUuid}}));
    QCOMPARE(connection.endpoint().toString(), QStringLiteral("http://minio.example/"));
    QVERIFY(!connection.useSsl());
}

void TestCloudHttp::endpointWithoutCloudIdIsRefusedAfterApplying()
{
    HttpConnection connection(TypeMinio);
    QVERIFY(!connection.setConfig({{"Endpoint", "http://minio.example"}}));
    QVERIFY(connection.id().isNull());
}

void TestCloudHttp::requestCounters_data()
{
    QTest::addColumn<int>("verb");
    QTest::newRow("GET") << 0;
    QTest::newRow("PUT") << 1;
    QTest::newRow("POST") << 2;
    QTest::newRow("DELETE") << 3;
    QTest::newRow("HEAD") << 4;
}

void TestCloudHttp::requestCounters()
{
    QFETCH(int, verb);

    std::atomic<quint64>* const counts[5][2] = {
        {&ClientCurl::CountGet, &ClientCurl::CountGetError},
        {&ClientCurl::CountPut, &ClientCurl::CountPutError},
        {&ClientCurl::CountPost, &ClientCurl::CountPostError},
        {&ClientCurl::CountDelete, &ClientCurl::CountDeleteError},
        {&ClientCurl::CountHead, &ClientCurl::CountHeadError}};
    // Distinct values for every counter, so a pair read from the wrong verb shows.
    for (int i = 0; i < 5; ++i) {
        counts[i][0]->store(100 + 10 * i);
        counts[i][1]->store(1 + i);
    }

    CloudHttp::RequestCount (*const readers[5])() = {
        &CloudHttp::requestGetCount, &CloudHttp::requestPutCount, &CloudHttp::requestPostCount,
        &CloudHttp::requestDeleteCount, &CloudHttp::requestHeadCount};
    const CloudHttp::RequestCount count = readers[verb]();
    QCOMPARE(count.first, quint64(100 + 10 * verb));
    QCOMPARE(count.second, quint64(1 + verb));
}

QTEST_GUILESS_MAIN(TestCloudHttp)
#include "tst_cloudhttp.moc"
