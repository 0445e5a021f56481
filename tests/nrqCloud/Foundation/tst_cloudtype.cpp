#include <QtTest>

#include <iterator>

#include "Foundation/cloudtype.h"

using namespace NRQ::Cloud;


// Built from the literal texts here, independently of the header's table.
struct TypeRow
{
    int value;
    const char* name;
    const QString* constant;
};

static const TypeRow kRows[] = {
    {1, "FileSystem", &TypeName::FileSystem},
    {2, "AmazonS3", &TypeName::AmazonS3},
    {3, "AzureBlob", &TypeName::AzureBlob},
    {4, "OracleCloud", &TypeName::OracleCloud},
    {5, "Rackspace", &TypeName::Rackspace},
    {6, "Openstack", &TypeName::Openstack},
    {7, "GoogleStorage", &TypeName::GoogleStorage},
    {8, "SoftLayer", &TypeName::SoftLayer},
    {9, "HPCloud", &TypeName::HPCloud},
    {10, "HPHelion", &TypeName::HPHelion},
    {11, "S3Compatible", &TypeName::S3Compatible},
    {12, "Scality", &TypeName::Scality},
    {13, "DreamObjects", &TypeName::DreamObjects},
    {14, "Cloudian", &TypeName::Cloudian},
    {15, "ThinkOn", &TypeName::ThinkOn},
    {16, "Aruba", &TypeName::Aruba},
    {17, "Tiscali", &TypeName::Tiscali},
    {18, "Seeweb", &TypeName::Seeweb},
    {19, "CenturyLink", &TypeName::CenturyLink},
    {20, "AmazonS3Chinese", &TypeName::AmazonS3Chinese},
    {21, "Minio", &TypeName::Minio},
    {22, "Dunkel", &TypeName::Dunkel},
    {23, "Connectria", &TypeName::Connectria},
    {24, "HostEurope", &TypeName::HostEurope},
    {25, "GreenQloud", &TypeName::GreenQloud},
    {26, "Constant", &TypeName::Constant},
    {27, "Webzilla", &TypeName::Webzilla},
    {28, "Verizon", &TypeName::Verizon},
    {29, "Pellox", &TypeName::Pellox},
    {30, "AlibabaCloud", &TypeName::AlibabaCloud},
    {31, "BackBlaze", &TypeName::BackBlaze},
    {33, "Sftp", &TypeName::Sftp},
    {34, "Pellox (ZK)", &TypeName::NrqZkPellox},
    {35, "Pellox (ZK) Stage", &TypeName::NrqZkPelloxStage},
    {36, "Pellox Stage", &TypeName::PelloxStage},
    {37, "AmazonS3 (ZK)", &TypeName::NrqZkAmazonS3},
    {38, "RVM_CLOUD", &TypeName::RvmCloud},
};

class TestCloudType : public QObject
{
    Q_OBJECT

private slots:
    void nameTableHasEveryRowInTypeOrder();
    void typeAndNameRoundTrip_data();
    void typeAndNameRoundTrip();
    void valuesWithoutNameGiveEmptyText_data();
    void valuesWithoutNameGiveEmptyText();
    void unknownNamesGiveNoType_data();
    void unknownNamesGiveNoType();
    void setMembers_data();
    void setMembers();
    void sharedKeysAndSettingTexts_data();
    void sharedKeysAndSettingTexts();
};

void TestCloudType::nameTableHasEveryRowInTypeOrder()
{
    QCOMPARE(CloudTypeNames.size(), int(std::size(kRows)));
    int i = 0;
    for (auto it = CloudTypeNames.constBegin(); it != CloudTypeNames.constEnd(); ++it, ++i) {
        QCOMPARE(int(it.key()), kRows[i].value);
        QCOMPARE(it.value(), QString::fromLatin1(kRows[i].name));
    }
    // Every name is unique, so a name lookup can never pick the wrong row.
    QSet<QString> names;
    for (const QString& name : CloudTypeNames)
        names.insert(name);
    QCOMPARE(names.size(), CloudTypeNames.size());
}

void TestCloudType::typeAndNameRoundTrip_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("constant");
    for (const TypeRow& row : kRows)
        QTest::newRow(row.name) << row.value << QString::fromLatin1(row.name) << *row.constant;
}

void TestCloudType::typeAndNameRoundTrip()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(QString, constant);
    QCOMPARE(cloudTypeName(static_cast<Type>(value)), name);
    QCOMPARE(int(cloudTypeFromName(name)), value);
    QCOMPARE(constant, name);
}

void TestCloudType::valuesWithoutNameGiveEmptyText_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0;
    QTest::newRow("32") << 32;
    QTest::newRow("39") << 39;
    QTest::newRow("-1") << -1;
    QTest::newRow("large") << 1000;
}

void TestCloudType::valuesWithoutNameGiveEmptyText()
{
    QFETCH(int, value);
    QVERIFY(cloudTypeName(static_cast<Type>(value)).isEmpty());
    QVERIFY(!CloudTypeNames.contains(static_cast<Type>(value)));
}

void TestCloudType::unknownNamesGiveNoType_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << QStringLiteral("pellox");
    QTest::newRow("upper case") << QStringLiteral("PELLOX");
    QTest::newRow("without blank") << QStringLiteral("Pellox(ZK)");
    QTest::newRow("trailing blank") << QStringLiteral("Openstack ");
    QTest::newRow("leading blank") << QStringLiteral(" Openstack");
    QTest::newRow("other capitals") << QStringLiteral("OpenStack");
    QTest::newRow("prefix of a name") << QStringLiteral("Pellox (ZK");
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("null") << QString();
    QTest::newRow("number") << QStringLiteral("29");
}

void TestCloudType::unknownNamesGiveNoType()
{
    QFETCH(QString, name);
    QCOMPARE(cloudTypeFromName(name), TypeNone);
    QCOMPARE(int(TypeNone), -1);
}

void TestCloudType::setMembers_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("s3Compatible");
    QTest::addColumn<bool>("amazon");
    QTest::addColumn<bool>("openStackAndGoogle");
    QTest::addColumn<bool>("sftp");

    const QSet<int> s3c{11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25,
                        26, 27, 28, 29, 30, 34, 35, 36};
    const QSet<int> aws{2, 20, 37};
    const QSet<int> osg{4, 5, 6, 7, 8, 9, 10};
    for (int v = -1; v <= 40; ++v) {
        QTest::newRow(qPrintable(QString::number(v)))
            << v << s3c.contains(v) << aws.contains(v) << osg.contains(v) << (v == 33);
    }
}

void TestCloudType::setMembers()
{
    QFETCH(int, value);
    QFETCH(bool, s3Compatible);
    QFETCH(bool, amazon);
    QFETCH(bool, openStackAndGoogle);
    QFETCH(bool, sftp);
    const Type type = static_cast<Type>(value);
    QCOMPARE(S3CompatibleTypes.contains(type), s3Compatible);
    QCOMPARE(AmazonS3Types.contains(type), amazon);
    QCOMPARE(OpenStackAndGoogleTypes.contains(type), openStackAndGoogle);
    QCOMPARE(SftpTypes.contains(type), sftp);
}

void TestCloudType::sharedKeysAndSettingTexts_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("text");
    struct Row { const char* tag; const QString& constant; const char* text; };
    const Row rows[] = {
        {"CloudType", Config::CloudType, "CloudType"},
        {"CloudId", Config::CloudId, "CloudId"},
        {"UseSsl", Config::UseSsl, "UseSsl"},
        {"Endpoint", Config::Endpoint, "Endpoint"},
        {"S3 AccessKey", Config::S3::AccessKey, "AccessKey"},
        {"S3 SecretKey", Config::S3::SecretKey, "SecretKey"},
        {"S3 Region", Config::S3::Region, "Region"},
        {"S3 Signature", Config::S3::Signature, "Signature"},
        {"S3 V2", Config::S3::SignatureV2, "V2"},
        {"S3 V4", Config::S3::SignatureV4, "V4"},
        {"Amazon UseAccelerate", Config::AmazonS3::UseAccelerate, "UseAccelerate"},
        {"Amazon UseSSE", Config::AmazonS3::UseSSE, "UseSSE"},
        {"Amazon StorageClass", Config::AmazonS3::StorageClass, "StorageClass"},
        {"Amazon Standard", Config::AmazonS3::StorageClassStandard, "Standard"},
        {"Amazon Standard-IA", Config::AmazonS3::StorageClassStandardIA, "Standard-IA"},
        {"Amazon RRS", Config::AmazonS3::StorageClassRRS, "RRS"},
        {"Amazon Glacier", Config::AmazonS3::StorageClassGlacier, "Glacier"},
        {"Amazon OneZoneIa", Config::AmazonS3::StorageClassOneZoneIa, "OneZoneIa"},
        {"Amazon IntelligentTiering", Config::AmazonS3::StorageClassIntelligentTiering, "IntelligentTiering"},
        {"Amazon GlacierDeepArchive", Config::AmazonS3::StorageClassGlacierDeepArchive, "GlacierDeepArchive"},
        {"Amazon archive Glacier", Config::AmazonS3::ArchiveGlacier, "Glacier"},
        {"Azure Username", Config::AzureBlob::Username, "Username"},
        {"Azure Password", Config::AzureBlob::Password, "Password"},
        {"Azure StorageClass", Config::AzureBlob::StorageClass, "StorageClass"},
        {"Azure Default", Config::AzureBlob::StorageClassDefault, "Default"},
        {"Azure Hot", Config::AzureBlob::StorageClassHot, "Hot"},
        {"Azure Cool", Config::AzureBlob::StorageClassCool, "Cool"},
        {"Azure Archive", Config::AzureBlob::StorageClassArchive, "Archive"},
        {"Azure Type", Config::AzureBlob::AccountType, "Type"},
        {"Azure Public", Config::AzureBlob::AccountTypePublic, "Public"},
        {"Azure Germany", Config::AzureBlob::AccountTypeGermany, "Germany"},
        {"Azure China", Config::AzureBlob::AccountTypeChina, "China"},
        {"Azure Government", Config::AzureBlob::AccountTypeGovernment, "Government"},
        {"Azure AzureStack", Config::AzureBlob::AccountTypeAzureStack, "AzureStack"},
        {"B2 AccountId", Config::BackBlaze::AccountId, "AccountId"},
        {"B2 ApplicationKey", Config::BackBlaze::ApplicationKey, "ApplicationKey"},
        {"B2 TestMode", Config::BackBlaze::TestMode, "TestMode"},
        {"Google AuthType", Config::GoogleStorage::AuthType, "AuthType"},
        {"Google AccessKey", Config::GoogleStorage::AccessKey, "AccessKey"},
        {"Google SecretKey", Config::GoogleStorage::SecretKey, "SecretKey"},
        {"Google ServiceAccount", Config::GoogleStorage::ServiceAccount, "ServiceAccount"},
        {"Google ProjectId", Config::GoogleStorage::ProjectId, "ProjectId"},
        {"Google PrivateKey", Config::GoogleStorage::PrivateKey, "PrivateKey"},
        {"Google OAuth ProjectId", Config::GoogleStorage::OAuthProjectId, "ProjectId"},
        {"Google InitCode", Config::GoogleStorage::InitCode, "InitCode"},
        {"Google RefreshToken", Config::GoogleStorage::RefreshToken, "RefreshToken"},
        {"Swift Username", Config::OpenStack::Username, "Username"},
        {"Swift ApiKey", Config::OpenStack::ApiKey, "ApiKey"},
        {"Swift UseInternalUrl", Config::OpenStack::UseInternalUrl, "UseInternalUrl"},
        {"Swift AuthType", Config::OpenStack::AuthType, "AuthType"},
        {"Swift SegmentPrefix", Config::OpenStack::SegmentPrefix, "SegmentPrefix"},
        {"Swift TenantName", Config::OpenStack::TenantName, "TenantName"},
        {"Swift TenantId", Config::OpenStack::TenantId, "TenantId"},
        {"Swift Region", Config::OpenStack::Region, "Region"},
        {"Swift Region v3", Config::OpenStack::RegionV3, "Region"},
        {"Swift DomainName", Config::OpenStack::DomainName, "DomainName"},
        {"Swift DomainId", Config::OpenStack::DomainId, "DomainId"},
        {"Swift UseScope", Config::OpenStack::UseScope, "UseScope"},
        {"Swift ProjectName", Config::OpenStack::ProjectName, "ProjectName"},
        {"Swift ProjectId", Config::OpenStack::ProjectId, "ProjectId"},
        {"FileSystem Path", Config::FileSystem::Path, "Path"},
        {"Network Address", Config::Network::Address, "Address"},
        {"Network Port", Config::Network::Port, "Port"},
        {"Network KeepAlive", Config::Network::KeepAlive, "KeepAlive"},
        {"Network UseProxy", Config::Network::UseProxy, "UseProxy"},
        {"Sftp Path", Config::Sftp::Path, "Path"},
        {"Sftp User", Config::Sftp::User, "User"},
        {"Sftp Password", Config::Sftp::Password, "Password"},
        {"Sftp PrivateKey", Config::Sftp::PrivateKey, "PrivateKey"},
    };
    for (const Row& row : rows)
        QTest::newRow(row.tag) << row.constant << QString::fromLatin1(row.text);
}

void TestCloudType::sharedKeysAndSettingTexts()
{
    // Stored account records and other modules depend on these exact texts.
    QFETCH(QString, constant);
    QFETCH(QString, text);
    QCOMPARE(constant, text);
}

QTEST_GUILESS_MAIN(TestCloudType)
#include "tst_cloudtype.moc"
