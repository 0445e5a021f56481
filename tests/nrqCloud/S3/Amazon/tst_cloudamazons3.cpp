// The Amazon connection's requests as a peer sees them: a scripted HTTP server stands
// in as the forward proxy of every request, so the exact Amazon host, path, headers and
// body of each request are recorded, and it gives the replies the real service gives
// (redirects with the bucket's region, restore errors, lifecycle answers).

#include "S3/Amazon/cloudamazons3.h"
#include "S3/Amazon/cloudamazons3private.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Network/proxy.h"

#include "scriptedhttpserver.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QtTest>

#include <functional>
#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using NrqTest::RecordedRequest;
using NrqTest::ScriptedReply;

namespace {

const int RetryCount = 2;

QByteArray errorBody(const QByteArray& code, const QByteArray& message,
                     const QByteArray& extra = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>"
           + message + "</Message>" + extra + "<RequestId>r1</RequestId></Error>";
}

QByteArray md5Base64(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64();
}

QVariantMap baseConfig()
{
    QVariantMap config;
    config.insert(Config::CloudType, QStringLiteral("AmazonS3"));
    config.insert(Config::CloudId, QUuid::createUuid());
    config.insert(Config::S3::AccessKey, QByteArray("AKIAIOSFODNN7EXAMPLE"));
    config.insert(Config::S3::SecretKey, QByteArray("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"));
    config.insert(Config::S3::Signature, QStringLiteral("V4"));
    config.insert(Config::S3::Region, QStringLiteral("eu-central-1"));
    // Plain http, so that the proxy sees each request in full.
    config.insert(Config::UseSsl, false);
    return config;
}

std::unique_ptr<CloudAmazonS3> amazon(const QVariantMap& changes = QVariantMap(),
                                       const QStringList& removed = QStringList())
{
    QVariantMap config = baseConfig();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        config.insert(it.key(), it.value());
    for (const QString& key : removed)
        config.remove(key);
    std::unique_ptr<CloudAmazonS3> connection(new CloudAmazonS3());
    if (!connection->setConfig(config))
        return nullptr;
    return connection;
}

// A private part like one a provider plug-in may supply: no acceleration check.
class NoAccelerateCheck : public CloudAmazonS3Private
{
public:
    NoAccelerateCheck()
        : CloudAmazonS3Private(TypeAmazonS3)
    {
    }
    bool checkS3AccelerateConfig() const override { return false; }
};

} // namespace

Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

class TestCloudAmazonS3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void createBucket_data();
    void createBucket();
    void createBucketRefused_data();
    void createBucketRefused();

    void restoreRequest_data();
    void restoreRequest();
    void restoreRefusesOptions_data();
    void restoreRefusesOptions();
    void restoreErrors_data();
    void restoreErrors();
    void readiness_data();
    void readiness();
    void readinessOfMissingObject();
    void finalizeSendsNothing();

    void loadPolicy();
    void loadWithoutPolicy();
    void loadRefused();
    void savePolicy_data();
    void savePolicy();
    void saveAnsweredWithErrorDocument();
    void deletePolicy_data();
    void deletePolicy();

    void checkAccelerate_data();
    void checkAccelerate();
    void checkAccelerateUnreadable();
    void checkConfigFindsRegionAndAcceleration_data();
    void checkConfigFindsRegionAndAcceleration();
    void checkConfigUnderVersion2KeepsAccelerate();
    void checkConfigWithoutAccelerateCheck();

    void uploadHeaders();
    void batchDelete();

private:
    // The request target is the absolute URL, as a client writes it to a proxy.
    static QByteArray target(const RecordedRequest& request) { return request.target; }

    std::unique_ptr<NrqTest::ScriptedHttpServer> m_server;
};

void TestCloudAmazonS3::initTestCase()
{
    m_server.reset(new NrqTest::ScriptedHttpServer());
    QVERIFY(m_server->isListening());
    NRQ::Core::Network::Proxy::instance().set(true, QStringLiteral("127.0.0.1"), m_server->port(),
                                               QString(), QString());
    NRQ::Core::GlobalConfig::instance().setRetryCount(RetryCount);
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
}

void TestCloudAmazonS3::init()
{
    m_server->reset();
}

void TestCloudAmazonS3::cleanupTestCase()
{
    NRQ::Core::Network::Proxy::instance().set(false, QString(), 0, QString(), QString());
    m_server.reset();
}

void TestCloudAmazonS3::createBucket_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("us-east-1: no constraint") << "us-east-1" << QByteArray("http://b1.s3.amazonaws.com/")
                                              << QByteArray();
    QTest::newRow("eu-west-1") << "eu-west-1" << QByteArray("http://b1.s3-eu-west-1.amazonaws.com/")
                               << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                             "<CreateBucketConfiguration><LocationConstraint>"
                                             "eu-west-1</LocationConstraint>"
                                             "</CreateBucketConfiguration>\n");
    QTest::newRow("eu-south-1") << "eu-south-1"
                                << QByteArray("http://b1.s3.eu-south-1.amazonaws.com/")
                                << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                              "<CreateBucketConfiguration><LocationConstraint>"
                                              "eu-south-1</LocationConstraint>"
                                              "</CreateBucketConfiguration>\n");
}

void TestCloudAmazonS3::createBucket()
{
    QFETCH(QString, region);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, body);

    const auto s3 = amazon();
    QVERIFY(s3);
    QJsonObject params;
    params.insert(QStringLiteral("name"), QStringLiteral("b1"));
    params.insert(QStringLiteral("region"), region);
    QVERIFY(s3->createContainers(params));

    QCOMPARE(m_server->requestCount(), 1);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(target(request), url);
    QCOMPARE(request.body, body);
    QVERIFY(request.header("Authorization").contains("/" + region.toLatin1() + "/s3/aws4_request"));

    // The connection stays in the new bucket's region.
    QVERIFY(!s3->checkReadyForDownload(QStringLiteral("b1"), QStringLiteral("/k")));
    QCOMPARE(target(m_server->lastRequest()), url + "k");
}

void TestCloudAmazonS3::createBucketRefused_data()
{
    QTest::addColumn<QJsonObject>("params");

    QTest::newRow("no region") << QJsonObject{{"name", "b1"}};
    QTest::newRow("no name") << QJsonObject{{"region", "eu-west-1"}};
    QTest::newRow("empty region") << QJsonObject{{"name", "b1"}, {"region", ""}};
    QTest::newRow("region outside the table") << QJsonObject{{"name", "b1"}, {"region", "mars-1"}};
    QTest::newRow("China region") << QJsonObject{{"name", "b1"}, {"region", "cn-north-1"}};
    QTest::newRow("slash in the name") << QJsonObject{{"name", "b1/x"}, {"region", "eu-west-1"}};
}

void TestCloudAmazonS3::createBucketRefused()
{
    QFETCH(QJsonObject, params);

    const auto s3 = amazon();
    QVERIFY(s3);
    QVERIFY(!s3->createContainers(params));
    QCOMPARE(m_server->requestCount(), 0);

    // The region is unchanged.
    s3->checkReadyForDownload(QStringLiteral("b1"), QStringLiteral("/k"));
    QCOMPARE(target(m_server->lastRequest()), QByteArray("http://b1.s3-eu-central-1.amazonaws.com/k"));
}

void TestCloudAmazonS3::restoreRequest_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QByteArray>("days");
    QTest::addColumn<QByteArray>("tier");

    QTest::newRow("expedited") << QJsonObject{{"tier", 0}, {"days", 1}} << QByteArray("1")
                               << QByteArray("Expedited");
    QTest::newRow("standard") << QJsonObject{{"tier", 1}, {"days", 3}} << QByteArray("3")
                              << QByteArray("Standard");
    QTest::newRow("bulk") << QJsonObject{{"tier", 2}, {"days", 30}} << QByteArray("30")
                          << QByteArray("Bulk");
    QTest::newRow("unknown tier") << QJsonObject{{"tier", 7}, {"days", 3}} << QByteArray("3")
                                  << QByteArray();
    QTest::newRow("days as text") << QJsonObject{{"tier", 1}, {"days", "12"}} << QByteArray("12")
                                  << QByteArray("Standard");
    QTest::newRow("days not a number") << QJsonObject{{"tier", 2}, {"days", "many"}}
                                       << QByteArray("0") << QByteArray("Bulk");
}

void TestCloudAmazonS3::restoreRequest()
{
    QFETCH(QJsonObject, options);
    QFETCH(QByteArray, days);
    QFETCH(QByteArray, tier);

    m_server->enqueue(ScriptedReply(202));
    const auto s3 = amazon();
    QVERIFY(s3);
    s3->prepareForDownload(QStringLiteral("bkt"), QStringLiteral("/dir/a b.bin"), options);

    QCOMPARE(m_server->requestCount(), 1);
    const RecordedRequest request = m_server->lastRequest();
    const QByteArray body = "<RestoreRequest xmlns=\"http://s3.amazonaws.com/doc/2006-3-01\"><Days>"
                            + days + "</Days><GlacierJobParameters><Tier>" + tier
                            + "</Tier></GlacierJobParameters></RestoreRequest>";
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(target(request),
             QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/dir/a%20b.bin?restore"));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-MD5"), md5Base64(body));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/xml"));
    QCOMPARE(request.headerCount("Content-Length"), 1);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QVERIFY(request.header("Authorization").contains("content-md5;content-type"));
}

void TestCloudAmazonS3::restoreRefusesOptions_data()
{
    QTest::addColumn<QJsonObject>("options");

    QTest::newRow("days only") << QJsonObject{{"days", 3}};
    QTest::newRow("tier only") << QJsonObject{{"tier", 1}};
    QTest::newRow("empty") << QJsonObject();
}

void TestCloudAmazonS3::restoreRefusesOptions()
{
    QFETCH(QJsonObject, options);

    const auto s3 = amazon();
    QVERIFY(s3);
    try {
        s3->prepareForDownload(QStringLiteral("bkt"), QStringLiteral("/a"), options);
        QFAIL("invalid options were accepted");
    } catch (const Exception::InvalidData& error) {
        QCOMPARE(error.data(), QJsonDocument(options).toJson(QJsonDocument::Indented));
    }
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAmazonS3::restoreErrors_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("exception");
    QTest::addColumn<int>("requests");

    QTest::newRow("already in progress")
        << ScriptedReply(409, errorBody("RestoreAlreadyInProgress", "Object restore is already in progress"))
        << "ArchiveRestoreAlreadyInProgress" << 1;
    QTest::newRow("expedited capacity exhausted, retried")
        << ScriptedReply(503, errorBody("GlacierExpeditedRetrievalNotAvailable", "Glacier expedited "
                                                                                 "retrievals are "
                                                                                 "currently not "
                                                                                 "available"))
        << "ArchiveNotAvailable" << RetryCount; // the budget counts every attempt
    QTest::newRow("object not archived")
        << ScriptedReply(403, errorBody("InvalidObjectState", "The operation is not valid"))
        << "InvalidObjectState" << 1;
    QTest::newRow("error document in a success reply")
        << ScriptedReply(200, errorBody("AccessDenied", "Access Denied")) << "AccessDenied" << 1;
}

void TestCloudAmazonS3::restoreErrors()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, exception);
    QFETCH(int, requests);

    m_server->setDefaultReply(reply);
    const auto s3 = amazon();
    QVERIFY(s3);
    QString thrown;
    try {
        s3->prepareForDownload(QStringLiteral("bkt"), QStringLiteral("/a"),
                               QJsonObject{{"tier", 0}, {"days", 1}});
    } catch (const Exception::ArchiveRestoreAlreadyInProgress&) {
        thrown = QStringLiteral("ArchiveRestoreAlreadyInProgress");
    } catch (const Exception::ArchiveNotAvailable&) {
        thrown = QStringLiteral("ArchiveNotAvailable");
    } catch (const Exception::InvalidObjectState&) {
        thrown = QStringLiteral("InvalidObjectState");
    } catch (const Exception::AccessDenied&) {
        thrown = QStringLiteral("AccessDenied");
    } catch (const Exception::Base& error) {
        thrown = QStringLiteral("other: ") + error.message();
    }
    QCOMPARE(thrown, exception);
    QCOMPARE(m_server->requestCount(), requests);
}

void TestCloudAmazonS3::readiness_data()
{
    QTest::addColumn<QByteArray>("restoreHeader");
    QTest::addColumn<bool>("ready");

    QTest::newRow("restored, with expiry")
        << QByteArray("ongoing-request=\"false\", expiry-date=\"Fri, 21 Dec 2012 00:00:00 GMT\"") << true;
    QTest::newRow("restored") << QByteArray("ongoing-request=\"false\"") << true;
    QTest::newRow("still running") << QByteArray("ongoing-request=\"true\"") << false;
    QTest::newRow("no restore information") << QByteArray() << false;
    QTest::newRow("unquoted") << QByteArray("ongoing-request=false") << false;
}

void TestCloudAmazonS3::readiness()
{
    QFETCH(QByteArray, restoreHeader);
    QFETCH(bool, ready);

    ScriptedReply reply(200);
    if (!restoreHeader.isEmpty())
        reply.header("x-amz-restore", restoreHeader);
    reply.header("x-amz-storage-class", "GLACIER");
    m_server->enqueue(reply);
    const auto s3 = amazon();
    QVERIFY(s3);
    QCOMPARE(s3->checkReadyForDownload(QStringLiteral("bkt"), QStringLiteral("/a.bin")), ready);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("HEAD"));
    QCOMPARE(target(request), QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/a.bin"));
}

void TestCloudAmazonS3::readinessOfMissingObject()
{
    m_server->enqueue(ScriptedReply(404));
    const auto s3 = amazon();
    QVERIFY(s3);
    QVERIFY_EXCEPTION_THROWN(s3->checkReadyForDownload(QStringLiteral("bkt"), QStringLiteral("/gone")),
                             Exception::NoContent);
}

void TestCloudAmazonS3::finalizeSendsNothing()
{
    const auto s3 = amazon();
    QVERIFY(s3);
    s3->finalizeDownloaded(QStringLiteral("bkt"), QStringLiteral("/a.bin"));
    static_cast<IArchive*>(s3.get())->finalizeDownloaded(QStringLiteral("bkt"), QStringLiteral("/a"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAmazonS3::loadPolicy()
{
    const QByteArray policy = "<LifecycleConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                              "<Rule><ID>r</ID><Status>Enabled</Status></Rule></LifecycleConfiguration>\n";
    m_server->enqueue(ScriptedReply(200, policy));
    const auto s3 = amazon();
    QVERIFY(s3);
    QCOMPARE(s3->loadLifecyclePolicy(QStringLiteral("bkt")), policy);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(target(request), QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/?lifecycle"));
}

void TestCloudAmazonS3::loadWithoutPolicy()
{
    m_server->enqueue(ScriptedReply(404, errorBody("NoSuchLifecycleConfiguration",
                                                   "The lifecycle configuration does not exist",
                                                   "<BucketName>bkt</BucketName>")));
    const auto s3 = amazon();
    QVERIFY(s3);
    const QByteArray policy = s3->loadLifecyclePolicy(QStringLiteral("bkt"));
    QVERIFY(policy.isEmpty());
    QCOMPARE(m_server->requestCount(), 1);
}

void TestCloudAmazonS3::loadRefused()
{
    m_server->enqueue(ScriptedReply(403, errorBody("AccessDenied", "Access Denied")));
    const auto s3 = amazon();
    QVERIFY(s3);
    QVERIFY_EXCEPTION_THROWN(s3->loadLifecyclePolicy(QStringLiteral("bkt")), Exception::AccessDenied);
}

void TestCloudAmazonS3::savePolicy_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("V4") << "V4" << QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/?lifecycle");
    QTest::newRow("V2") << "V2" << QByteArray("http://bkt.s3.amazonaws.com/?lifecycle");
}

void TestCloudAmazonS3::savePolicy()
{
    QFETCH(QString, signature);
    QFETCH(QByteArray, url);

    // No declaration, odd white space: it has to arrive byte for byte.
    const QByteArray policy = "<LifecycleConfiguration>\n  <Rule><ID>a  b</ID><Filter><Prefix>logs/"
                              "</Prefix></Filter><Status>Enabled</Status><Expiration><Days>7</Days>"
                              "</Expiration></Rule>\r\n</LifecycleConfiguration>";
    const auto s3 = amazon({{Config::S3::Signature, signature}});
    QVERIFY(s3);
    QVERIFY(s3->saveLifecyclePolicy(QStringLiteral("bkt"), policy));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(target(request), url);
    QCOMPARE(request.body, policy);
    QCOMPARE(request.header("Content-MD5"), md5Base64(policy));
}

void TestCloudAmazonS3::saveAnsweredWithErrorDocument()
{
    m_server->enqueue(ScriptedReply(200, errorBody("AccessDenied", "Access Denied")));
    const auto s3 = amazon();
    QVERIFY(s3);
    QVERIFY_EXCEPTION_THROWN(s3->saveLifecyclePolicy(QStringLiteral("bkt"), "<LifecycleConfiguration/>"),
                             Exception::AccessDenied);
}

void TestCloudAmazonS3::deletePolicy_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("throws");

    QTest::newRow("204") << ScriptedReply(204) << false;
    QTest::newRow("200") << ScriptedReply(200) << false;
    QTest::newRow("403") << ScriptedReply(403, errorBody("AccessDenied", "Access Denied")) << true;
}

void TestCloudAmazonS3::deletePolicy()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, throws);

    m_server->enqueue(reply);
    const auto s3 = amazon();
    QVERIFY(s3);
    bool result = false;
    bool thrown = false;
    try {
        result = s3->deleteLifecyclePolicy(QStringLiteral("bkt"));
    } catch (const Exception::AccessDenied&) {
        thrown = true;
    }
    QCOMPARE(thrown, throws);
    QCOMPARE(result, !throws);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("DELETE"));
    QCOMPARE(target(request), QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/?lifecycle"));
}

void TestCloudAmazonS3::checkAccelerate_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("enabled");

    const QByteArray ns = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AccelerateConfiguration "
                          "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    QTest::newRow("enabled") << ns + "<Status>Enabled</Status></AccelerateConfiguration>" << true;
    QTest::newRow("suspended") << ns + "<Status>Suspended</Status></AccelerateConfiguration>" << false;
    QTest::newRow("never configured") << ns + "</AccelerateConfiguration>" << false;
    QTest::newRow("self-closed") << QByteArray("<AccelerateConfiguration/>") << false;
    QTest::newRow("no status") << QByteArray("<AccelerateConfiguration><X>Enabled</X></AccelerateConfiguration>")
                               << false;
    QTest::newRow("other document") << QByteArray("<Status>Enabled</Status>") << false;
}

void TestCloudAmazonS3::checkAccelerate()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, enabled);

    m_server->enqueue(ScriptedReply(200, body));
    const auto s3 = amazon({{Config::AmazonS3::UseAccelerate, true}});
    QVERIFY(s3);
    QCOMPARE(s3->checkAccelerate(QStringLiteral("bkt")), enabled);
    // Asked of the regional host: the acceleration host refuses a bucket without it.
    QCOMPARE(target(m_server->lastRequest()),
             QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/?accelerate"));

    // The account's setting is back in force afterwards.
    s3->checkReadyForDownload(QStringLiteral("bkt"), QStringLiteral("/k"));
    QCOMPARE(target(m_server->lastRequest()), QByteArray("http://bkt.s3-accelerate.amazonaws.com/k"));
}

void TestCloudAmazonS3::checkAccelerateUnreadable()
{
    m_server->enqueue(ScriptedReply(200, "not xml <"));
    const auto s3 = amazon({{Config::AmazonS3::UseAccelerate, true}});
    QVERIFY(s3);
    QVERIFY_EXCEPTION_THROWN(s3->checkAccelerate(QStringLiteral("bkt")), Exception::InvalidData);

    m_server->enqueue(ScriptedReply(404, errorBody("NoSuchBucket", "The specified bucket does not exist")));
    QVERIFY_EXCEPTION_THROWN(s3->checkAccelerate(QStringLiteral("bkt")), Exception::ContainerDoesNotExist);
    s3->checkReadyForDownload(QStringLiteral("bkt"), QStringLiteral("/k"));
    QCOMPARE(target(m_server->lastRequest()), QByteArray("http://bkt.s3-accelerate.amazonaws.com/k"));
}

void TestCloudAmazonS3::checkConfigFindsRegionAndAcceleration_data()
{
    QTest::addColumn<QByteArray>("accelerateReply");
    QTest::addColumn<bool>("accelerate");
    QTest::addColumn<QByteArray>("laterHost");

    QTest::newRow("enabled") << QByteArray("<AccelerateConfiguration><Status>Enabled</Status>"
                                           "</AccelerateConfiguration>")
                             << true << QByteArray("http://bkt.s3-accelerate.amazonaws.com/k");
    QTest::newRow("not configured") << QByteArray("<AccelerateConfiguration/>") << false
                                    << QByteArray("http://bkt.s3-eu-west-2.amazonaws.com/k");
}

void TestCloudAmazonS3::checkConfigFindsRegionAndAcceleration()
{
    QFETCH(QByteArray, accelerateReply);
    QFETCH(bool, accelerate);
    QFETCH(QByteArray, laterHost);

    m_server->enqueue(ScriptedReply(307, errorBody("TemporaryRedirect", "Please re-send this request",
                                                   "<Endpoint>bkt.s3-eu-west-2.amazonaws.com</Endpoint>"))
                          .header("x-amz-bucket-region", "eu-west-2"));
    m_server->enqueue(ScriptedReply(200, accelerateReply));

    QVariantMap config = baseConfig();
    config.remove(Config::S3::Region);
    config.insert(Config::AmazonS3::UseAccelerate, true);
    std::unique_ptr<CloudAmazonS3> s3(new CloudAmazonS3());
    QVERIFY(s3->setConfig(config));
    QVERIFY(s3->checkConfig(QStringLiteral("bkt"), config));

    QCOMPARE(config.value(Config::S3::Region).toString(), QStringLiteral("eu-west-2"));
    QCOMPARE(config.value(Config::AmazonS3::UseAccelerate).toBool(), accelerate);
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(target(requests.at(0)), QByteArray("http://bkt.s3.amazonaws.com/?location"));
    QVERIFY(requests.at(0).header("Authorization").contains("/us-east-1/s3/aws4_request"));
    QCOMPARE(target(requests.at(1)), QByteArray("http://bkt.s3-eu-west-2.amazonaws.com/?accelerate"));

    s3->checkReadyForDownload(QStringLiteral("bkt"), QStringLiteral("/k"));
    QCOMPARE(target(m_server->lastRequest()), laterHost);
}

void TestCloudAmazonS3::checkConfigUnderVersion2KeepsAccelerate()
{
    QVariantMap config = baseConfig();
    config.insert(Config::S3::Signature, QStringLiteral("V2"));
    config.insert(Config::AmazonS3::UseAccelerate, true);
    std::unique_ptr<CloudAmazonS3> s3(new CloudAmazonS3());
    QVERIFY(s3->setConfig(config));
    const QVariantMap before = config;
    QVERIFY(s3->checkConfig(QStringLiteral("bkt"), config));
    QCOMPARE(config, before);
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAmazonS3::checkConfigWithoutAccelerateCheck()
{
    QVariantMap config = baseConfig();
    config.insert(Config::AmazonS3::UseAccelerate, QStringLiteral("true"));
    std::unique_ptr<CloudAmazonS3> s3(new CloudAmazonS3(TypeAmazonS3, new NoAccelerateCheck()));
    QVERIFY(s3->setConfig(config));
    QVERIFY(s3->checkConfig(QStringLiteral("bkt"), config));
    QCOMPARE(config.value(Config::AmazonS3::UseAccelerate), QVariant(true));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAmazonS3::uploadHeaders()
{
    const auto s3 = amazon({{Config::AmazonS3::UseSSE, true},
                             {Config::AmazonS3::StorageClass, QStringLiteral("GlacierDeepArchive")}});
    QVERIFY(s3);
    QVariantMap metadata;
    metadata.insert(QStringLiteral("RealSize"), 5);

    m_server->enqueue(ScriptedReply(200).header("ETag", "\"e\""));
    s3->upload(QStringLiteral("bkt"), QStringLiteral("/one"), metadata, QByteArray("hello"), QUuid());
    RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.header("x-amz-storage-class"), QByteArray("DEEP_ARCHIVE"));
    QCOMPARE(request.header("x-amz-server-side-encryption"), QByteArray("AES256"));
    QCOMPARE(request.header("x-amz-meta-nr-realsize"), QByteArray("5"));
    QCOMPARE(request.header("Content-MD5"), md5Base64("hello"));

    m_server->enqueue(ScriptedReply(200, "<InitiateMultipartUploadResult><Bucket>bkt</Bucket><Key>big"
                                         "</Key><UploadId>u1</UploadId></InitiateMultipartUploadResult>"));
    QCOMPARE(s3->beginMultipartUpload(QStringLiteral("bkt"), QStringLiteral("/big"), metadata),
             QByteArray("u1"));
    request = m_server->lastRequest();
    QCOMPARE(request.header("x-amz-storage-class"), QByteArray("DEEP_ARCHIVE"));
    QCOMPARE(request.header("x-amz-server-side-encryption"), QByteArray("AES256"));

    m_server->enqueue(ScriptedReply(200).header("ETag", "\"p1\""));
    s3->uploadMultipart(QStringLiteral("bkt"), QStringLiteral("/big"), "u1", 1, QByteArray("part"),
                        QUuid());
    request = m_server->lastRequest();
    QVERIFY(request.target.contains("partNumber=1"));
    QVERIFY(!request.hasHeader("x-amz-storage-class"));
    QVERIFY(!request.hasHeader("x-amz-server-side-encryption"));
}

void TestCloudAmazonS3::batchDelete()
{
    m_server->enqueue(ScriptedReply(200, "<DeleteResult><Deleted><Key>a.txt</Key></Deleted><Error>"
                                         "<Key>b/</Key><Code>AccessDenied</Code><Message>Access Denied"
                                         "</Message></Error></DeleteResult>"));
    const auto s3 = amazon();
    QVERIFY(s3);
    const QJsonArray objects{QJsonObject{{"Name", "/a.txt"}},
                             QJsonObject{{"Name", "b"}, {"isFolder", true}}};
    const QJsonArray errors = static_cast<IConnection*>(s3.get())->delete_(QStringLiteral("bkt"), objects);

    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("b/"));
    QCOMPARE(errors.at(0).toObject().value(QStringLiteral("code")).toInt(), 0);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(target(request), QByteArray("http://bkt.s3-eu-central-1.amazonaws.com/?delete"));
    QVERIFY(request.body.contains("<Object><Key>a.txt</Key></Object><Object><Key>b/</Key></Object>"));
    QCOMPARE(request.header("Content-MD5"), md5Base64(request.body));
}

QTEST_GUILESS_MAIN(TestCloudAmazonS3)
#include "tst_cloudamazons3.moc"
