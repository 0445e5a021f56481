#include <QtTest>

#include "connectionfixtures.h"

#include "Foundation/Connection/iarchive.h"
#include "Info/infobase.h"
#include "Info/infofactory.h"

using namespace NRQ::Cloud;
using namespace ConnectionFixtures;

Q_DECLARE_METATYPE(NRQ::Cloud::Type)

namespace {

// A connection with an archive tier, derived as the providers derive it.
class ArchiveConnection : public PlainConnection, public Api::IArchive
{
public:
    ArchiveConnection()
        : PlainConnection(TypeAmazonS3)
    {
    }
    void prepareForDownload(const QString&, const QString&, const QJsonObject&) override {}
    bool checkReadyForDownload(const QString&, const QString&) override { return true; }
    void finalizeDownloaded(const QString&, const QString&) override {}
};

} // namespace

class TestIConnection : public QObject
{
    Q_OBJECT

private slots:
    void setConfigReadsCloudId_data();
    void setConfigReadsCloudId();
    void setConfigWithoutCloudIdChangesNothing();
    void capabilitiesComeFromTheTypeRecord_data();
    void capabilitiesComeFromTheTypeRecord();
    void typeWithoutRecordIsRefused_data();
    void typeWithoutRecordIsRefused();
    void archiveTierIsFoundByCast();
};

void TestIConnection::setConfigReadsCloudId_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QUuid>("id");

    const QUuid uuid = QUuid::createUuid();
    QTest::newRow("no CloudId") << QVariantMap{{"CloudType", "Minio"}} << false << QUuid();
    QTest::newRow("braced text") << QVariantMap{{"CloudId", uuid.toString()}} << true << uuid;
    QTest::newRow("text without braces")
        << QVariantMap{{"CloudId", uuid.toString(QUuid::WithoutBraces)}} << true << uuid;
    QTest::newRow("uuid value") << QVariantMap{{"CloudId", QVariant::fromValue(uuid)}} << true << uuid;
    QTest::newRow("not a uuid") << QVariantMap{{"CloudId", "account-1"}} << true << QUuid();
    QTest::newRow("empty text") << QVariantMap{{"CloudId", ""}} << true << QUuid();
    QTest::newRow("lower-case key is another key")
        << QVariantMap{{"cloudid", uuid.toString()}} << false << QUuid();
}

void TestIConnection::setConfigReadsCloudId()
{
    QFETCH(QVariantMap, config);
    QFETCH(bool, accepted);
    QFETCH(QUuid, id);

    PlainConnection connection(TypeFileSystem);
    QCOMPARE(connection.setConfig(config), accepted);
    QCOMPARE(connection.id(), id);
}

void TestIConnection::setConfigWithoutCloudIdChangesNothing()
{
    const QUuid uuid = QUuid::createUuid();
    PlainConnection connection(TypeFileSystem);
    QVERIFY(connection.setConfig({{"CloudId", uuid.toString()}}));
    QVERIFY(!connection.setConfig({{"Path", "/tmp"}}));
    QCOMPARE(connection.id(), uuid);
}

void TestIConnection::capabilitiesComeFromTheTypeRecord_data()
{
    QTest::addColumn<Type>("type");
    for (auto it = CloudTypeNames.cbegin(); it != CloudTypeNames.cend(); ++it) {
        if (it.key() != TypeRvmCloud)
            QTest::newRow(qPrintable(it.value())) << it.key();
    }
}

void TestIConnection::capabilitiesComeFromTheTypeRecord()
{
    QFETCH(Type, type);
    const QSharedPointer<Info::Base> record = Info::InfoFactory::create(type);
    QVERIFY(record);

    const PlainConnection connection(type);
    QCOMPARE(connection.type(), type);
    QVERIFY(connection.id().isNull());
    QCOMPARE(connection.supportEmptyFolder(), record->supportEmptyFolder());
    QCOMPARE(connection.minimumChunkSize(), record->minChunkSize());
    QCOMPARE(connection.maximumChunkSize(), record->maxChunkSize());
    QCOMPARE(connection.maximumChunkCount(), record->maxChunkCount());
    QCOMPARE(connection.supportMultypartThread(), record->supportMultipartThread());
    QCOMPARE(connection.maxDeleteCount(), record->maxDeleteCount());
}

void TestIConnection::typeWithoutRecordIsRefused_data()
{
    QTest::addColumn<Type>("type");
    QTest::newRow("RVM_CLOUD") << TypeRvmCloud;
    QTest::newRow("no type") << TypeNone;
    QTest::newRow("unused value 32") << static_cast<Type>(32);
}

void TestIConnection::typeWithoutRecordIsRefused()
{
    QFETCH(Type, type);
    LogCapture log; // the catalogue warns about the type
    try {
        PlainConnection connection(type);
        QFAIL("a connection without a capability record was constructed");
    } catch (const Api::Exception::InternalError& error) {
        QVERIFY(error.message().contains(QStringLiteral("No capability record")));
    }
}

void TestIConnection::archiveTierIsFoundByCast()
{
    ArchiveConnection archive;
    PlainConnection plain(TypeFileSystem);
    Api::IConnection* withTier = &archive;
    Api::IConnection* withoutTier = &plain;
    QCOMPARE(dynamic_cast<Api::IArchive*>(withTier), static_cast<Api::IArchive*>(&archive));
    QVERIFY(!dynamic_cast<Api::IArchive*>(withoutTier));
}

QTEST_GUILESS_MAIN(TestIConnection)
#include "tst_iconnection.moc"
