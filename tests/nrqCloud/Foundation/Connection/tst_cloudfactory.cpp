#include <QtTest>

#include "connectionfixtures.h"
#include "demangledname.h"
#include "scriptedhttpserver.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudhttp.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"

#include <QPluginLoader>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

using namespace NRQ::Cloud;
using namespace ConnectionFixtures;
using Api::CloudFactory;
using Api::IConnection;
using NRQ::Core::GlobalConfig;

Q_DECLARE_METATYPE(NRQ::Cloud::Type)

namespace {

const char kWarning[] = "This cloud type dont support! type:";
const QString kUuid = QStringLiteral("{0b7e4c61-2f0d-4f4e-9a55-7d1c2e3f4a5b}");

QString pluginFile()
{
    return QStringLiteral("%1/libNrqSkovelCloud.%2").arg(qEnvironmentVariable("NRQ_LIB_DIR"), kSuffix);
}

void usePlugin(bool use)
{
    GlobalConfig::instance().setPluginPath(qEnvironmentVariable("NRQ_LIB_DIR"));
    GlobalConfig::instance().setLoadCloudPlugin(use, use ? QStringLiteral("libNrqSkovelCloud") : QString());
}

const QByteArray kBucketList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
    "<Owner><ID>owner</ID><DisplayName>owner</DisplayName></Owner>"
    "<Buckets><Bucket><Name>alpha</Name><CreationDate>2026-01-02T03:04:05.000Z</CreationDate>"
    "</Bucket></Buckets></ListAllMyBucketsResult>";

} // namespace

class TestCloudFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void everyTypeName_data();
    void everyTypeName();
    void textThatNamesNoType_data();
    void textThatNamesNoType();
    void withoutCloudIdEveryTypeIsRefused_data();
    void withoutCloudIdEveryTypeIsRefused();
    void s3CompatibleWithoutEndpointIsRefused();
    void refusedFileSystemPath();
    void constructorFailurePassesThrough();
    void registrationIsOncePerType();
    void connectionRuns_data();
    void connectionRuns();
    void pluginPartsShareTheStopSwitch();

private:
    QVariantMap completeConfig(const QString& typeName) const;

    QTemporaryDir m_dir;
};

void TestCloudFactory::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(pluginFile()), qPrintable(pluginFile()));
}

void TestCloudFactory::cleanup()
{
    usePlugin(false);
    Api::ClientCurl::Terminate.store(false);
}

QVariantMap TestCloudFactory::completeConfig(const QString& typeName) const
{
    QVariantMap config{{"CloudType", typeName},
            {"CloudId", kUuid},
            {"Endpoint", "http://127.0.0.1:9/"},
            {"UseSsl", false},
            {"AccessKey", "access"},
            {"SecretKey", "secret"},
            {"Username", "account"},
            {"Password", "a2V5"},
            {"AccountId", "key-id"},
            {"ApplicationKey", "application-key"},
            {"ApiKey", "key"},
            {"Address", "127.0.0.1"},
            {"User", "user"},
            {"Path", m_dir.path()}};
    // Google reads "AuthType" as its kind of credentials; the Swift family as its login version.
    if (typeName == QLatin1String("GoogleStorage"))
        config.insert(QStringLiteral("AuthType"), 0);
    return config;
}

namespace {

struct TypeRow
{
    const char* name;
    const char* connectionClass; // null: no connection class (yet)
    Type type;
};

// The whole name table: the class each name gives and the type it reports.
const TypeRow kTypeRows[] = {
    {"FileSystem", "CloudFileSystem", TypeFileSystem},
    {"AmazonS3", "CloudAmazonS3", TypeAmazonS3},
    {"AzureBlob", "CloudAzureBlob", TypeAzureBlob},
    {"OracleCloud", "CloudOracle", TypeOracleCloud},
    {"Rackspace", "CloudRackspace", TypeRackspace},
    {"Openstack", "CloudOpenStack", TypeOpenstack},
    {"GoogleStorage", "CloudGoogleStorage", TypeGoogleStorage},
    {"SoftLayer", "CloudSoftLayer", TypeSoftLayer},
    {"HPCloud", "CloudHPCloud", TypeHPCloud},
    {"HPHelion", "CloudHPCloud", TypeHPCloud},
    {"S3Compatible", "CloudAmazonS3Like", TypeS3Compatible},
    {"Scality", "CloudScality", TypeScality},
    {"DreamObjects", "CloudDreamObjects", TypeDreamObjects},
    {"Cloudian", "CloudCloudian", TypeCloudian},
    {"ThinkOn", "CloudThinkOn", TypeThinkOn},
    {"Aruba", "CloudAruba", TypeAruba},
    {"Tiscali", "CloudTiscali", TypeTiscali},
    {"Seeweb", "CloudSeeweb", TypeSeeweb},
    {"CenturyLink", "CloudCenturyLink", TypeCenturyLink},
    {"AmazonS3Chinese", "CloudAmazonS3Chinese", TypeAmazonS3Chinese},
    {"Minio", "CloudMinio", TypeMinio},
    {"Dunkel", "CloudDunkel", TypeDunkel},
    {"Connectria", "CloudConnectria", TypeConnectria},
    {"HostEurope", "CloudHostEurope", TypeHostEurope},
    {"GreenQloud", "CloudGreenQloud", TypeGreenQloud},
    {"Constant", "CloudConstant", TypeConstant},
    {"Webzilla", "CloudWebzilla", TypeWebzilla},
    {"Verizon", "CloudVerizon", TypeVerizon},
    {"Pellox", "CloudPellox", TypePellox},
    {"AlibabaCloud", "CloudAlibaba", TypeAlibabaCloud},
    {"BackBlaze", "CloudBackBlaze", TypeBackBlaze},
    {"Sftp", "StorageSftp", TypeSftp},
    {"Pellox (ZK)", "CloudNrqZkPellox", TypeNrqZkPellox},
    {"Pellox (ZK) Stage", "CloudNrqZkPelloxStage", TypeNrqZkPelloxStage},
    {"Pellox Stage", "CloudPelloxStage", TypePelloxStage},
    {"AmazonS3 (ZK)", "CloudNrqZkAmazonS3", TypeNrqZkAmazonS3},
    {"RVM_CLOUD", nullptr, TypeRvmCloud},
};

} // namespace

void TestCloudFactory::everyTypeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("connectionClass"); // empty: no connection class (yet)
    QTest::addColumn<Type>("type");

    // The rows must cover the name table exactly.
    QCOMPARE(int(std::size(kTypeRows)), CloudTypeNames.size());
    for (const TypeRow& row : kTypeRows) {
        QVERIFY(CloudTypeNames.values().contains(QLatin1String(row.name)));
        QTest::newRow(row.name) << QString::fromLatin1(row.name)
                                << (row.connectionClass
                                        ? QStringLiteral("NRQ::Cloud::Api::") + QLatin1String(row.connectionClass)
                                        : QString())
                                << row.type;
    }
}

void TestCloudFactory::everyTypeName()
{
    QFETCH(QString, name);
    QFETCH(QString, connectionClass);
    QFETCH(Type, type);

    LogCapture log;
    std::unique_ptr<IConnection> connection(CloudFactory::create(completeConfig(name)));
    const QStringList warnings = log.matching(QLatin1String(kWarning));
    if (connectionClass.isEmpty()) {
        QVERIFY(!connection);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().endsWith(QLatin1String(kWarning) + QLatin1Char(' ') + name),
                 qPrintable(warnings.first()));
        return;
    }
    QVERIFY(connection);
    QVERIFY(warnings.isEmpty());
    QCOMPARE(NrqTest::demangledName(*connection), connectionClass);
    QCOMPARE(connection->type(), type);
    QCOMPARE(connection->id(), QUuid(kUuid));
}

void TestCloudFactory::textThatNamesNoType_data()
{
    QTest::addColumn<QVariantMap>("config");
    const QVariantMap base{{"CloudId", kUuid}, {"Endpoint", "http://127.0.0.1:9/"},
                           {"AccessKey", "a"}, {"SecretKey", "s"}};
    auto with = [&base](const QVariant& type) {
        QVariantMap config = base;
        config.insert(QStringLiteral("CloudType"), type);
        return config;
    };
    QTest::newRow("no CloudType") << base;
    QTest::newRow("lower case") << with("minio");
    QTest::newRow("empty text") << with("");
    QTest::newRow("leading blank") << with(" Minio");
    QTest::newRow("unknown name") << with("Dropbox");
    QTest::newRow("type number") << with(21);
    QTest::newRow("null value") << with(QVariant());
}

void TestCloudFactory::textThatNamesNoType()
{
    QFETCH(QVariantMap, config);
    LogCapture log;
    QVERIFY(!CloudFactory::create(config));
    QVERIFY2(log.all().isEmpty(), qPrintable(log.all().join(QLatin1Char('\n'))));
}

void TestCloudFactory::withoutCloudIdEveryTypeIsRefused_data()
{
    QTest::addColumn<QString>("name");
    for (const TypeRow& row : kTypeRows) {
        if (row.connectionClass)
            QTest::newRow(row.name) << QString::fromLatin1(row.name);
    }
}

void TestCloudFactory::withoutCloudIdEveryTypeIsRefused()
{
    QFETCH(QString, name);

    QVariantMap config = completeConfig(name);
    config.remove(QStringLiteral("CloudId"));
    LogCapture log;
    QVERIFY(!CloudFactory::create(config));
    QVERIFY(log.matching(QLatin1String(kWarning)).isEmpty());
}

void TestCloudFactory::s3CompatibleWithoutEndpointIsRefused()
{
    for (const QVariant& endpoint : {QVariant(), QVariant(QString())}) {
        QVariantMap config = completeConfig(QStringLiteral("S3Compatible"));
        if (endpoint.isNull())
            config.remove(QStringLiteral("Endpoint"));
        else
            config.insert(QStringLiteral("Endpoint"), endpoint);
        QVERIFY(!CloudFactory::create(config));
    }
}

void TestCloudFactory::refusedFileSystemPath()
{
    QVariantMap config = completeConfig(QStringLiteral("FileSystem"));
    config.insert(QStringLiteral("Path"), QStringLiteral("relative/folder"));
    LogCapture log;
    QVERIFY(!CloudFactory::create(config));
}

void TestCloudFactory::constructorFailurePassesThrough()
{
    // The plug-in is asked for but missing: the provider constructor raises.
    GlobalConfig::instance().setPluginPath(m_dir.path());
    GlobalConfig::instance().setLoadCloudPlugin(true, QStringLiteral("libNoSuchPlugin"));
    LogCapture log;
    try {
        std::unique_ptr<IConnection> connection(CloudFactory::create(completeConfig(QStringLiteral("Minio"))));
        QFAIL("a connection was made without its private part");
    } catch (const Api::Exception::InternalError& error) {
        QCOMPARE(error.message(), QStringLiteral("Custom cloud plugin doesn't exist"));
    }
}

void TestCloudFactory::registrationIsOncePerType()
{
    // A second constructor for a registered type is refused and the first one stays.
    LogCapture log;
    QVERIFY(CloudFactory::isRegistered(TypeMinio));
    QVERIFY(!CloudFactory::registerType(TypeMinio, [] { return static_cast<IConnection*>(nullptr); }));
    QCOMPARE(log.matching(QStringLiteral("Cloud type registered twice, type:")).size(), 1);
    QVERIFY(!CloudFactory::registerType(TypeNone, [] { return static_cast<IConnection*>(nullptr); }));
    QVERIFY(!CloudFactory::registerType(TypeRvmCloud, CloudFactory::Constructor()));
    QVERIFY(!CloudFactory::isRegistered(TypeRvmCloud));
    std::unique_ptr<IConnection> connection(CloudFactory::create(completeConfig(QStringLiteral("Minio"))));
    QVERIFY(connection);
    QCOMPARE(connection->type(), TypeMinio);
}

void TestCloudFactory::connectionRuns_data()
{
    QTest::addColumn<bool>("plugin");
    // The library's own parts first: a successful plug-in load is final for the process.
    QTest::newRow("library parts") << false;
    QTest::newRow("plug-in parts") << true;
}

void TestCloudFactory::connectionRuns()
{
    QFETCH(bool, plugin);
    usePlugin(plugin);

    NrqTest::ScriptedHttpServer server;
    QVERIFY(server.isListening());
    server.enqueue(NrqTest::ScriptedReply(200, kBucketList).header("Content-Type", "application/xml"));

    QVariantMap config = completeConfig(QStringLiteral("Minio"));
    config.insert(QStringLiteral("Endpoint"), server.url().toString());
    std::unique_ptr<IConnection> connection(CloudFactory::create(config));
    QVERIFY(connection);
    QCOMPARE(QPluginLoader(pluginFile()).isLoaded(), plugin);

    auto* http = dynamic_cast<Api::CloudHttp*>(connection.get());
    QVERIFY(http);
    QCOMPARE(http->endpoint(), server.url());

    const QJsonDocument buckets = http->containers();
    QCOMPARE(buckets.array().size(), 1);
    QCOMPARE(buckets.array().first().toObject().value(QStringLiteral("Name")).toString(),
             QStringLiteral("alpha"));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.lastRequest().method, QByteArray("GET"));
}

void TestCloudFactory::pluginPartsShareTheStopSwitch()
{
    usePlugin(true);

    NrqTest::ScriptedHttpServer server;
    QVERIFY(server.isListening());
    server.setDefaultReply(NrqTest::ScriptedReply(200, kBucketList).delay(5000));

    QVariantMap config = completeConfig(QStringLiteral("Minio"));
    config.insert(QStringLiteral("Endpoint"), server.url().toString());
    std::unique_ptr<IConnection> connection(CloudFactory::create(config));
    QVERIFY(connection);
    QVERIFY(QPluginLoader(pluginFile()).isLoaded());

    // The library's stop switch must end a transfer whose engine the plug-in made.
    Api::ClientCurl::terminate();
    LogCapture log;
    QVERIFY_EXCEPTION_THROWN(dynamic_cast<Api::CloudHttp&>(*connection).containers(),
                             Api::Exception::Terminated);
}

QTEST_GUILESS_MAIN(TestCloudFactory)
#include "tst_cloudfactory.moc"
