// test-peers: swift moto
//
// The S3 connection against Swift's s3api (which checks version-2 and version-4
// signatures), moto for what Swift lacks (bucket regions, virtual hosts), and a scripted
// server for replies no peer gives.

#include "connectionsuite.h"
#include "onewaydevice.h"
#include "peers.h"
#include "scriptedhttpserver.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudalibaba.h"
#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/cloudpellox.h"
#include "S3/clouds3compatibleproviders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

// Reaches the request engine, as the Amazon connection does.
class ProbeS3 : public CloudAmazonS3Like
{
public:
    explicit ProbeS3(Type type)
        : CloudAmazonS3Like(type)
    {
    }
    // The pointer belongs to the connection and is valid while the probe lives.
    // checkConfigDiscoversTheBucketRegion uses it to read the region the engine works with, which
    // can change apart from the configuration map.
    CloudAmazonS3LikePrivate* engine() const { return d_func(); }
};

// Settings shared by the tests that need no real account. The map is complete enough for setConfig
// to accept it, and setConfigRefuses takes single entries out again to show which ones are
// required. An empty signature leaves the Signature entry out altogether, so the default of the
// cloud type applies instead of a named version.
QVariantMap baseConfig(const QString& type, const QString& endpoint, const QString& signature)
{
    QVariantMap config;
    config.insert(Config::CloudType, type);
    // A fresh id per call, so two connections built in one test do not share an identity.
    // factoryBuildsEveryS3CompatibleType reads it back from the same map.
    config.insert(Config::CloudId, QUuid::createUuid().toString());
    config.insert(Config::Endpoint, endpoint);
    // The peers and the scripted server are reached over plain HTTP. A test about the default
    // scheme has to remove this entry first, as alibabaUsesHttpsAndBatchDelete does.
    config.insert(Config::UseSsl, false);
    config.insert(Config::S3::AccessKey, QStringLiteral("test:tester"));
    config.insert(Config::S3::SecretKey, QStringLiteral("testing"));
    if (!signature.isEmpty())
        config.insert(Config::S3::Signature, signature);
    return config;
}

QByteArray xml(const QByteArray& inner)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + inner;
}

// Wraps the inner elements in a listing root that carries the S3 namespace as its default. Replies
// built with xml() alone mostly have no namespace, so between them the tests hold the reader to
// accepting both forms.
QByteArray listPage(const QByteArray& inner)
{
    return xml("<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" + inner
               + "</ListBucketResult>");
}

// The query items as decoded text, "name=value" joined by "&" in the order sent.
QString queryOf(const NrqTest::RecordedRequest& request)
{
    // The target is the raw request line text, path and query together, still percent-encoded. A
    // request without a query gives an empty string.
    const int q = request.target.indexOf('?');
    if (q < 0)
        return QString();
    QStringList items;
    // Splitting comes before decoding, because a decoded value may itself hold "&" or "=". For
    // "partNumber=3&uploadId=id%2B%2F%3D" the second item is cut at its first "=" and becomes
    // "uploadId=id+/=".
    for (const QByteArray& item : request.target.mid(q + 1).split('&')) {
        // A name sent without "=" still gets one in the result, so "uploads" and "uploads=" both
        // read as "uploads=" and the tests do not depend on which form is sent. A plus sign is
        // left alone by the decoding, so a raw "+" and "%2B" look the same here. A test that cares
        // must look at the raw target.
        const int eq = item.indexOf('=');
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        items << QString::fromUtf8(QByteArray::fromPercentEncoding(name)) + QLatin1Char('=')
                     + QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return items.join(QLatin1Char('&'));
}

// Runs one operation that reads the reply document, by its name.
void runReplyOperation(CloudAmazonS3Like& connection, const QString& operation, QString& marker)
{
    // The marker is passed on to listing alone; the other operations leave it as it was, which
    // lets a caller check it after whichever one ran. An unknown name fails the test through
    // QFAIL, but that returns from this helper and not from the caller, so the caller's own checks
    // still run.
    if (operation == QLatin1String("listing"))
        connection.listing(QStringLiteral("b"), QString(), marker, QString(), 1);
    else if (operation == QLatin1String("containers"))
        connection.containers();
    else if (operation == QLatin1String("deleteMultiple"))
        connection.deleteMultiple(QStringLiteral("b"), QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("/a")}}});
    else if (operation == QLatin1String("beginMultipartUpload"))
        connection.beginMultipartUpload(QStringLiteral("b"), QStringLiteral("/a"), QVariantMap());
    else if (operation == QLatin1String("endMultipartUpload"))
        connection.endMultipartUpload(QStringLiteral("b"), QStringLiteral("/a"), "id",
                                      {qMakePair(quint64(1), QByteArray("\"t\""))});
    else if (operation == QLatin1String("checkBucketRegion"))
        connection.checkBucketRegion(QStringLiteral("b"));
    else
        QFAIL(qPrintable(QStringLiteral("unknown operation ") + operation));
}

} // namespace

// Qt Test runs initTestCase first, then the slots in the order they are declared, and
// cleanupTestCase last; a slot ending in "_data" supplies the rows for the slot of the same name.
// The first group works in one bucket on the Swift peer, shared through the members. Later groups
// mostly build a local server and connection per row, so those rows do not depend on each other.
class TestS3Connection : public QObject
{
    Q_OBJECT

private:
    // Stays empty until initTestCase has got past its peer check; cleanupTestCase takes an empty
    // name to mean there is no bucket to clear.
    QString m_bucket;
    // Leading part of the object names used by the conformance rows, which append the signature
    // version to it.
    QString m_runPrefix;
    // Address, keys and region of the peer, copied once in initTestCase and read by
    // swiftConnection.
    NrqTestPeers::S3Peer m_s3;

    // Builds a connection the way the application does, through the factory, and takes ownership
    // of the raw pointer. The result is null when the factory refuses the configuration, so
    // callers check it before use. The secret can be replaced to produce signatures the peer must
    // reject, while the access key stays the valid one.
    std::unique_ptr<IConnection> swiftConnection(const QString& signature,
                                                 const QString& secret = QStringLiteral("testing"))
    {
        // The peer's endpoint comes as host and port without a scheme, so the scheme and the
        // closing slash are added here. The keys from baseConfig are then overwritten with those
        // of the peer.
        QVariantMap config = baseConfig(TypeName::S3Compatible,
                                        QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/'), signature);
        config.insert(Config::S3::AccessKey, m_s3.accessKey);
        config.insert(Config::S3::SecretKey, secret);
        // Set for both versions. Under version 4 the region is part of what is signed, so the peer
        // and the connection must agree on it.
        config.insert(Config::S3::Region, m_s3.region);
        return std::unique_ptr<IConnection>(CloudFactory::create(config));
    }

    // A connection of the generic type on the scripted server, version 2.
    static std::unique_ptr<CloudAmazonS3Like> scripted(const NrqTest::ScriptedHttpServer& server)
    {
        // Built directly and not through the factory, so the tests get the concrete type without a
        // cast. Version 2 needs no region, which keeps region lookups out of the recorded
        // requests. The result is null if the configuration is refused. Callers declare the server
        // before the connection, so the connection is destroyed first.
        std::unique_ptr<CloudAmazonS3Like> connection(new CloudAmazonS3Like(TypeS3Compatible));
        if (!connection->setConfig(baseConfig(TypeName::S3Compatible, server.url().toString(), QStringLiteral("V2"))))
            return nullptr;
        return connection;
    }

private slots:
    void initTestCase()
    {
        // Introduces the local variable "peer". The members are assigned after this line, so if
        // the macro leaves the function because there is no peer, m_bucket is still empty when
        // cleanupTestCase looks at it.
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        // A unique name keeps this run apart from buckets that other runs may have left on the
        // same peer.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-s3"));
        m_runPrefix = QStringLiteral("run/");
        std::unique_ptr<IConnection> connection = swiftConnection(QStringLiteral("V4"));
        QVERIFY(connection);
        auto* cloud = dynamic_cast<CloudAmazonS3Like*>(connection.get());
        QVERIFY(cloud);
        QVERIFY(cloud->createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    // Empties the shared bucket and removes it. The order matters, because a bucket that still
    // holds objects is refused, as bucketsAreListedCreatedAndRemoved shows. Whatever earlier tests
    // left behind is taken from a listing, so a test that failed halfway does not block the
    // removal.
    void cleanupTestCase()
    {
        if (m_bucket.isEmpty())
            return;
        std::unique_ptr<IConnection> connection = swiftConnection(QStringLiteral("V4"));
        if (!connection)
            return;
        auto* cloud = dynamic_cast<CloudAmazonS3Like*>(connection.get());
        // A cloud exception is turned into an ordinary test failure with its message here; left
        // uncaught it would escape from the slot.
        try {
            const QJsonArray left =
                NrqTest::ConnectionSuite::listAll(*connection, m_bucket, QString(), QString(), 1000);
            // A listing entry can be handed to delete_ as it is, since it already carries the
            // "Name" and, for folders, the "isFolder" that delete_ reads.
            for (const QJsonValue& entry : left)
                connection->delete_(m_bucket, entry.toObject());
            QVERIFY(cloud->removeContainers(m_bucket));
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    // ---- the shared operations, against the verifying peer with both signatures ----

    void conformance_data()
    {
        // Crosses the two signature versions with the cases of the shared suite. A case added to
        // the suite gets two rows here without a change to this file, named after the pattern "V2
        // upload single".
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("operation");
        for (const QString& signature : {QStringLiteral("V2"), QStringLiteral("V4")})
            for (const QString& operation : NrqTest::ConnectionSuite::cases())
                QTest::newRow(qPrintable(signature + QLatin1Char(' ') + operation)) << signature << operation;
    }

    // Runs one suite case over the common connection interface. What the suite cannot know, the
    // bucket, the name prefix and the way to delete in bulk, is handed over in the options.
    void conformance()
    {
        QFETCH(QString, signature);
        QFETCH(QString, operation);
        std::unique_ptr<IConnection> connection = swiftConnection(signature);
        QVERIFY(connection);
        NrqTest::ConnectionSuite::Options options;
        options.container = m_bucket;
        // Gives "run/V2/" and "run/V4/", so a case run under one version does not find the objects
        // written by the same case under the other.
        options.prefix = m_runPrefix + signature + QLatin1Char('/');
        // Bulk deletion is reached through the S3 class, so the suite gets it as a function. The
        // cast to a reference throws if the connection is of another kind, where a pointer cast
        // would have to be checked for null.
        options.batchDelete = [](IConnection& c, const QString& container, const QJsonArray& objects) {
            return dynamic_cast<CloudAmazonS3Like&>(c).deleteMultiple(container, objects);
        };
        QString failure;
        try {
            NrqTest::ConnectionSuite::run(operation, *connection, options);
        } catch (const NRQ::Exception::Base& error) {
            // The exception type is added as typeid spells it, because the message alone often
            // does not tell which error was raised. Both parts are reported by the check after the
            // block.
            failure = QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()), error.message());
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Repeats a small upload, download and delete with the plug-in loaded. The loading switch
    // lives in a process-wide object, so it has to be off again before the next test builds a
    // connection.
    void engineFromThePluginTalksToThePeer()
    {
        // The application of this edition takes every private part from the plug-in.
        NRQ::Core::GlobalConfig& global = NRQ::Core::GlobalConfig::instance();
        // The directory comes from the environment, which the test runner has to set. It is given
        // before the loading is switched on, so the plug-in can be looked for in the right place.
        global.setPluginPath(qEnvironmentVariable("NRQ_LIB_DIR"));
        global.setLoadCloudPlugin(true, QStringLiteral("libNrqSkovelCloud"));
        // Problems are collected as text and checked at the end. A QVERIFY at the point of failure
        // would return at once and leave the plug-in switched on for the tests that follow.
        QString failure;
        try {
            std::unique_ptr<IConnection> connection = swiftConnection(QStringLiteral("V4"));
            if (!connection) {
                failure = QStringLiteral("no connection");
            } else {
                connection->upload(m_bucket, QStringLiteral("/plugin.txt"), QVariantMap(), "through the plug-in", QUuid());
                QBuffer buffer;
                buffer.open(QIODevice::WriteOnly);
                QVariantMap metadata;
                connection->download(m_bucket, QStringLiteral("/plugin.txt"), buffer, metadata, QUuid());
                // On a mismatch the downloaded bytes become the failure text, so the report shows
                // what arrived in place of the expected content.
                if (buffer.data() != "through the plug-in")
                    failure = QString::fromUtf8(buffer.data());
                connection->delete_(m_bucket, QJsonObject{{QStringLiteral("Name"), QStringLiteral("/plugin.txt")}});
            }
        } catch (const NRQ::Exception::Base& error) {
            failure = error.message();
        }
        // Reached after success and after a caught cloud exception alike, and placed before the
        // final check for that reason.
        global.setLoadCloudPlugin(false, QString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void wrongSecretIsRefused_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::newRow("V2") << QStringLiteral("V2");
        QTest::newRow("V4") << QStringLiteral("V4");
    }

    // A right access key with a wrong secret must give the specific signature error, both for a
    // request with a body on an object and for the bucket list, which names no bucket. The peer
    // recomputes the signature, so this also shows that the conformance rows pass because they
    // sign correctly and not because signatures go unchecked.
    void wrongSecretIsRefused()
    {
        QFETCH(QString, signature);
        std::unique_ptr<IConnection> connection = swiftConnection(signature, QStringLiteral("not-the-secret"));
        QVERIFY(connection);
        QVERIFY_EXCEPTION_THROWN(connection->upload(m_bucket, QStringLiteral("/refused.txt"), QVariantMap(),
                                                    QByteArray("x"), QUuid()),
                                 Exception::SignatureDoesNotMatch);
        QVERIFY_EXCEPTION_THROWN(dynamic_cast<CloudAmazonS3Like&>(*connection).containers(),
                                 Exception::SignatureDoesNotMatch);
        // The exception alone does not prove that the object was not stored. A second connection
        // with the right secret looks for it by name and must find no entry.
        std::unique_ptr<IConnection> good = swiftConnection(signature);
        QString marker;
        const QJsonArray entries = good->listing(m_bucket, QStringLiteral("/refused.txt"), marker, QString(), 10).array();
        QCOMPARE(entries.size(), 0);
    }

    void bucketsAreListedCreatedAndRemoved_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::newRow("V2") << QStringLiteral("V2");
        QTest::newRow("V4") << QStringLiteral("V4");
    }

    // Follows one bucket through creation, listing and removal, then checks the two ways a removal
    // can fail: the bucket is gone, or it still holds objects.
    void bucketsAreListedCreatedAndRemoved()
    {
        QFETCH(QString, signature);
        std::unique_ptr<IConnection> connection = swiftConnection(signature);
        auto& cloud = dynamic_cast<CloudAmazonS3Like&>(*connection);
        // The version is lowered because S3 bucket names may not contain capitals; the name begins
        // with "nrq-bv2" or "nrq-bv4".
        const QString name = NrqTestPeers::uniqueName(QStringLiteral("nrq-b") + signature.toLower());
        QVERIFY(cloud.createContainers(QJsonObject{{QStringLiteral("name"), name}}));
        const QJsonArray buckets = cloud.containers().array();
        // The account also holds the shared bucket and perhaps others, so the new one is searched
        // for by name instead of being expected at a position.
        bool found = false;
        for (const QJsonValue& bucket : buckets) {
            const QJsonObject object = bucket.toObject();
            // QJsonObject returns its keys in sorted order, so the comparison does not depend on
            // how the record was filled. It also fails if the record gains a third key.
            QCOMPARE(object.keys(), (QStringList{QStringLiteral("CreationDate"), QStringLiteral("Name")}));
            if (object.value(QStringLiteral("Name")).toString() == name) {
                found = true;
                QVERIFY(!object.value(QStringLiteral("CreationDate")).toString().isEmpty());
            }
        }
        QVERIFY(found);
        QVERIFY(cloud.removeContainers(name));
        // Removing the same name again must raise the error made for an absent bucket, so a caller
        // can tell it from other failures.
        QVERIFY_EXCEPTION_THROWN(cloud.removeContainers(name), Exception::ContainerDoesNotExist);
        // A bucket that still holds objects stays.
        connection->upload(m_bucket, QStringLiteral("/keeps-bucket.txt"), QVariantMap(), "x", QUuid());
        // This targets the shared bucket. Were the removal to succeed, later tests and the cleanup
        // would have no bucket to work in. The object is deleted afterwards so that it does not
        // show up in other listings.
        QVERIFY_EXCEPTION_THROWN(cloud.removeContainers(m_bucket), Exception::Operation);
        QVERIFY(connection->delete_(m_bucket, QJsonObject{{QStringLiteral("Name"), QStringLiteral("/keeps-bucket.txt")}}));
    }

    // checkConfig may write into the map it is given, as checkConfigDiscoversTheBucketRegion
    // shows. Here it must return true and change nothing. No reply is scripted, and the request
    // count at the end confirms that both versions were settled locally.
    void checkConfigKeepsAGivenRegion()
    {
        // Under version 4 with a region, and under version 2, nothing is asked of the service.
        NrqTest::ScriptedHttpServer server;
        for (const QString& signature : {QStringLiteral("V4"), QStringLiteral("V2")}) {
            CloudAmazonS3Like connection(TypeS3Compatible);
            QVariantMap config = baseConfig(TypeName::S3Compatible, server.url().toString(), signature);
            if (signature == QLatin1String("V4"))
                config.insert(Config::S3::Region, QString());
            // Compared as a whole map, so an added or rewritten entry of whatever name would be
            // noticed, not just a changed region.
            const QVariantMap before = config;
            QVERIFY(connection.checkConfig(QStringLiteral("bucket"), config));
            QCOMPARE(config, before);
        }
        QCOMPARE(server.requestCount(), 0);
    }

    // Shows the lookup from both sides: one connection creates a bucket in a chosen region, and
    // another that has been told no region finds it out. Under version 4 the region is needed for
    // signing, which is why checkConfig asks for it here, while version 2 leaves the map alone.
    void checkConfigDiscoversTheBucketRegion()
    {
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto);
        // Pellox hosts follow the region and name the bucket in the host.
        ProbeS3 creator(TypePellox);
        QVERIFY(creator.setConfig(baseConfig(TypeName::Pellox, QStringLiteral("http://localhost/"), QString())));
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-region"));
        // For this type a region is required to create a bucket. Leaving it out gives false
        // instead of an exception, and the same name is still free for the call that follows.
        QVERIFY(!creator.createContainers(QJsonObject{{QStringLiteral("name"), bucket}}));
        QVERIFY(creator.createContainers(
            QJsonObject{{QStringLiteral("name"), bucket}, {QStringLiteral("region"), QStringLiteral("eu-central-1")}}));
        // Creating a bucket also moves the engine to that bucket's region, since the host name
        // used for later requests depends on it.
        QCOMPARE(creator.engine()->region(), QStringLiteral("eu-central-1"));

        ProbeS3 connection(TypeS3Compatible);
        QVariantMap config = baseConfig(TypeName::S3Compatible, QStringLiteral("http://s3.localhost/"), QStringLiteral("V4"));
        // setConfig comes first because checkConfig sends its question over the configured
        // endpoint with the configured keys.
        QVERIFY(connection.setConfig(config));
        QVERIFY(connection.checkConfig(bucket, config));
        // The region found must reach two places: the map, which the caller can store, and the
        // engine, which signs the next requests with it.
        QCOMPARE(config.value(Config::S3::Region).toString(), QStringLiteral("eu-central-1"));
        QCOMPARE(connection.engine()->region(), QStringLiteral("eu-central-1"));
        // A bucket without a constraint is in the first region.
        const QString plain = NrqTestPeers::uniqueName(QStringLiteral("nrq-plain"));
        // The engine is still on eu-central-1 from the check above. The answer must therefore come
        // from the new bucket itself and not from the region the connection happens to use.
        QVERIFY(connection.createContainers(QJsonObject{{QStringLiteral("name"), plain}}));
        QCOMPARE(connection.checkBucketRegion(plain), QStringLiteral("us-east-1"));
        QVERIFY(connection.removeContainers(plain));
    }

    // Creates a bucket through the generic type, which puts the bucket in the path, and then works
    // in it through types that put the bucket in the host name. Both forms must lead to the same
    // objects.
    void virtualHostAddressing()
    {
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto);
        // moto serves "bucket.s3.localhost"; libcurl resolves ".localhost" names itself.
        std::unique_ptr<IConnection> setup(CloudFactory::create(
            baseConfig(TypeName::S3Compatible, QStringLiteral("http://s3.localhost/"), QStringLiteral("V4"))));
        auto& generic = dynamic_cast<CloudAmazonS3Like&>(*setup);
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-vhost"));
        QVERIFY(generic.createContainers(QJsonObject{{QStringLiteral("name"), bucket}}));

        std::unique_ptr<IConnection> pellox(new CloudPellox);
        QVariantMap pelloxConfig = baseConfig(TypeName::Pellox, QStringLiteral("http://localhost/"), QStringLiteral("V4"));
        // With a region given under version 4 the host can be formed and signed without a lookup.
        pelloxConfig.insert(Config::S3::Region, QStringLiteral("us-east-1"));
        QVERIFY(pellox->setConfig(pelloxConfig));
        NrqTest::ConnectionSuite::Options options;
        options.container = bucket;
        options.prefix = QStringLiteral("vhost/");
        options.batchDelete = [](IConnection& c, const QString& container, const QJsonArray& objects) {
            return dynamic_cast<CloudAmazonS3Like&>(c).deleteMultiple(container, objects);
        };
        try {
            // moto pages listings with its own tokens, so paging is checked on Swift only.
            for (const QString& operation : {QStringLiteral("delete"), QStringLiteral("upload single"),
                                             QStringLiteral("ranged download"), QStringLiteral("batch delete"),
                                             QStringLiteral("metadata")})
                NrqTest::ConnectionSuite::run(operation, *pellox, options);
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
        // The link is built locally, so its start shows directly which addressing is in use: the
        // bucket is the first label of the host and is followed by a dot.
        const QString link = pellox->signUrl(bucket, QStringLiteral("/a"), false,
                                             QDateTime::currentDateTimeUtc().addSecs(60));
        QVERIFY2(link.startsWith(QStringLiteral("http://") + bucket + QLatin1Char('.')), qPrintable(link));

        // Alibaba answers the array form of delete_ with the multi-object delete.
        CloudAlibaba alibaba;
        QVERIFY(alibaba.setConfig(baseConfig(TypeName::AlibabaCloud, QStringLiteral("http://localhost/"),
                                             QStringLiteral("V2"))));
        // The object is written through the generic connection and deleted through the other one.
        // The final listing then shows that the batch delete reached the real object and did not
        // merely report success.
        generic.upload(bucket, QStringLiteral("/x.txt"), QVariantMap(), "x", QUuid());
        const QJsonArray errors =
            alibaba.delete_(bucket, QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("/x.txt")}}});
        // The array holds refusals, so an empty one means that the object was deleted.
        QCOMPARE(errors.size(), 0);
        QString marker;
        QCOMPARE(generic.listing(bucket, QString(), marker, QString(), 10).array().size(), 0);
        // Removal works only on an empty bucket, so it also confirms that the suite cases cleaned
        // up after themselves.
        QVERIFY(generic.removeContainers(bucket));
    }

    // ---- configuration and provider variants ----

    void setConfigRefuses_data()
    {
        // The column holds the configuration key to take out. The last row applies to the generic
        // type, which has no endpoint of its own to fall back on.
        QTest::addColumn<QString>("removed");
        QTest::newRow("no AccessKey") << Config::S3::AccessKey;
        QTest::newRow("no SecretKey") << Config::S3::SecretKey;
        QTest::newRow("no CloudId") << Config::CloudId;
        QTest::newRow("no Endpoint and no default") << Config::Endpoint;
    }

    // Takes one required entry out of a map that is otherwise complete, so the refusal can be
    // traced to that entry. An incomplete configuration is reported as false by setConfig and as a
    // null pointer by the factory; no exception is involved.
    void setConfigRefuses()
    {
        QFETCH(QString, removed);
        QVariantMap config = baseConfig(TypeName::S3Compatible, QStringLiteral("http://127.0.0.1:1/"), QString());
        config.remove(removed);
        CloudAmazonS3Like connection(TypeS3Compatible);
        QVERIFY(!connection.setConfig(config));
        QVERIFY(!connection.setConfig(QVariantMap()));
        config.insert(Config::CloudType, TypeName::S3Compatible);
        // The map still names its cloud type, so the factory knows which class to build, and its
        // null result comes from the entry that was removed.
        QVERIFY(!CloudFactory::create(config));
    }

    void setConfigAcceptsEmptyKeys()
    {
        QVariantMap config = baseConfig(TypeName::S3Compatible, QStringLiteral("http://127.0.0.1:1/"), QString());
        config.insert(Config::S3::AccessKey, QString());
        config.insert(Config::S3::SecretKey, QString());
        CloudAmazonS3Like connection(TypeS3Compatible);
        QVERIFY(connection.setConfig(config));
        // The endpoint is read back unchanged, scheme and port included. That holds because UseSsl
        // is present and false; without the entry a type may choose another scheme.
        QCOMPARE(connection.endpoint(), QUrl(QStringLiteral("http://127.0.0.1:1/")));
    }

    // An invalid QVariant stands for "no Signature entry". The rows show that the default depends
    // on the type, version 2 for the generic one and version 4 for the two others, and that a
    // given value overrides it.
    void signatureVersion_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("generic, none") << int(TypeS3Compatible) << QVariant() << int(Info::AmazonS3Like::V2);
        QTest::newRow("generic, V4") << int(TypeS3Compatible) << QVariant(QStringLiteral("V4")) << int(Info::AmazonS3Like::V4);
        // The value is compared with its case. "v4" is not recognised as version 4 and the generic
        // type stays on version 2, without refusing the configuration.
        QTest::newRow("generic, v4 lower case") << int(TypeS3Compatible) << QVariant(QStringLiteral("v4")) << int(Info::AmazonS3Like::V2);
        QTest::newRow("Minio, none") << int(TypeMinio) << QVariant() << int(Info::AmazonS3Like::V4);
        QTest::newRow("Minio, V2") << int(TypeMinio) << QVariant(QStringLiteral("V2")) << int(Info::AmazonS3Like::V2);
        QTest::newRow("Pellox, none") << int(TypePellox) << QVariant() << int(Info::AmazonS3Like::V4);
    }

    // The version in use is read off a signed link, which can be produced without a server.
    void signatureVersion()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        QVariantMap config = baseConfig(cloudTypeName(Type(type)), QStringLiteral("http://127.0.0.1:1/"), QString());
        if (value.isValid())
            config.insert(Config::S3::Signature, value);
        // Going through the factory checks the defaults on the class that is really built for the
        // type, not just on the common base.
        std::unique_ptr<IConnection> connection(CloudFactory::create(config));
        QVERIFY(connection);
        // Version 4 links carry "X-Amz-Signature", version 2 links "Signature".
        const QString link = connection->signUrl(QStringLiteral("bucket"), QStringLiteral("/k"), false,
                                                 QDateTime::currentDateTimeUtc().addSecs(60));
        // The longer name is searched for because "Signature=" is part of both forms and would
        // match either version.
        QCOMPARE(link.contains(QLatin1String("X-Amz-Signature=")), expected == Info::AmazonS3Like::V4);
    }

    void factoryBuildsEveryS3CompatibleType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("pathStyle");
        // The rows come from the shared list of types, so a type added there is tested at once. It
        // is then expected to put the bucket in the path; if it uses the host instead, it has to
        // be added to the condition below.
        for (Type type : S3CompatibleTypes) {
            const bool virtualHost = type == TypePellox || type == TypeAlibabaCloud || type == TypeNrqZkPellox
                                     || type == TypeNrqZkPelloxStage || type == TypePelloxStage;
            QTest::newRow(qPrintable(cloudTypeName(type))) << int(type) << !virtualHost;
        }
    }

    // For each listed type the factory must return an object that reports the same type and id,
    // belongs to the S3 family and addresses buckets in the expected way.
    void factoryBuildsEveryS3CompatibleType()
    {
        QFETCH(int, type);
        QFETCH(bool, pathStyle);
        QVariantMap config = baseConfig(cloudTypeName(Type(type)), QStringLiteral("http://storage.localhost:8000/"),
                                        QStringLiteral("V2"));
        std::unique_ptr<IConnection> connection(CloudFactory::create(config));
        QVERIFY(connection);
        QCOMPARE(int(connection->type()), type);
        QCOMPARE(connection->id(), QUuid(config.value(Config::CloudId).toString()));
        auto* s3 = dynamic_cast<CloudAmazonS3Like*>(connection.get());
        QVERIFY(s3);
        QVERIFY(!s3->supportSignature().isEmpty());
        const QString link = s3->signUrl(QStringLiteral("bucket"), QStringLiteral("/k"), false,
                                         QDateTime::currentDateTimeUtc().addSecs(60));
        QVERIFY2(link.startsWith(QStringLiteral("http://bucket.")) != pathStyle, qPrintable(link));
    }

    // Covers two traits by which the Alibaba type differs from the generic one. Its batch delete
    // is exercised against moto in virtualHostAddressing; here the generic type is shown to refuse
    // the same call.
    void alibabaUsesHttpsAndBatchDelete()
    {
        QVariantMap config = baseConfig(TypeName::AlibabaCloud, QStringLiteral("http://oss.localhost/"), QString());
        // baseConfig switches SSL off explicitly. With the entry gone the type's own default
        // decides, and it replaces even the "http" written in the endpoint.
        config.remove(Config::UseSsl);
        CloudAlibaba alibaba;
        QVERIFY(alibaba.setConfig(config));
        QCOMPARE(alibaba.endpoint().scheme(), QStringLiteral("https"));

        NrqTest::ScriptedHttpServer server;
        std::unique_ptr<CloudAmazonS3Like> generic = scripted(server);
        // The refusal comes from the type and not from the content of the array, and it is raised
        // before a request is sent, as the count below confirms.
        QVERIFY_EXCEPTION_THROWN(generic->delete_(QStringLiteral("b"), QJsonArray()), Exception::UnsupportedOperation);
        QCOMPARE(server.requestCount(), 0);
    }

    void constructorRefusesMissingEngine()
    {
        // The type is a valid one, so the missing engine is the sole reason for the exception.
        QVERIFY_EXCEPTION_THROWN(CloudAmazonS3Like(TypeS3Compatible, nullptr), Exception::InternalError);
        // Not an S3 type: refused, and the engine handed over is freed (the sanitizer build sees a leak).
        QVERIFY_EXCEPTION_THROWN(CloudAmazonS3Like(TypeAzureBlob, new CloudAmazonS3LikePrivate(TypeS3Compatible)),
                                 Exception::InternalError);
    }

    // ---- replies no peer gives, on a scripted server ----

    void listingRequest_data()
    {
        // The expected queries show how the arguments are turned into parameters. One leading
        // slash is taken off prefix and marker, since callers write names from the root while S3
        // keys have none: "/docs/" becomes "docs/", but "//x" keeps one and becomes "/x".
        // Delimiter and marker are left out when they are empty, whereas max-keys and prefix are
        // sent regardless. The names appear in alphabetical order.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QString>("query");
        QTest::newRow("folder") << "/docs/" << "" << "/" << 1000 << "delimiter=/&max-keys=1000&prefix=docs/";
        QTest::newRow("empty prefix, no keys") << "" << "" << "" << 0 << "max-keys=0&prefix=";
        QTest::newRow("marker loses one slash") << "//x" << "//docs/b.txt" << "" << 5
                                                << "marker=/docs/b.txt&max-keys=5&prefix=/x";
    }

    // Sends one listing and compares the recorded query and path with the row. The reply is a
    // complete page without entries.
    void listingRequest()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, marker);
        QFETCH(QString, delimiter);
        QFETCH(int, maxCount);
        QFETCH(QString, query);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(200, listPage("<IsTruncated>false</IsTruncated>")));
        auto connection = scripted(server);
        connection->listing(QStringLiteral("b"), prefix, marker, delimiter, ushort(maxCount));
        QCOMPARE(queryOf(server.lastRequest()), query);
        // A request on the bucket itself ends in a slash, here with the bucket in the path.
        QCOMPARE(server.lastRequest().path(), QByteArray("/b/"));
        // The marker is read and then overwritten by the call. After a complete page it must be
        // empty, even in the row that passed one in, because callers loop until it is.
        QCOMPARE(marker, QString());
    }

    // The rows fix how the start of the next page is chosen. A page counts as truncated only with
    // the exact text "true". A NextMarker with content is then returned as it came. Otherwise the
    // greater of the last key and the last common prefix is used, and without entries the marker
    // is empty, which ends a caller's loop.
    void listingMarker_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("marker");
        const QByteArray z = "<Contents><Key>docs/z.txt</Key></Contents>";
        const QByteArray a = "<Contents><Key>docs/a.txt</Key></Contents>";
        const QByteArray sub = "<CommonPrefixes><Prefix>docs/sub/</Prefix></CommonPrefixes>";
        QTest::newRow("complete") << QByteArray("<IsTruncated>false</IsTruncated>" + z) << QString();
        QTest::newRow("True is not true") << QByteArray("<IsTruncated>True</IsTruncated>" + z) << QString();
        QTest::newRow("NextMarker as sent") << QByteArray("<IsTruncated>true</IsTruncated><NextMarker>docs/k</NextMarker>" + z)
                                            << QStringLiteral("docs/k");
        QTest::newRow("last key") << QByteArray("<IsTruncated>true</IsTruncated>" + z) << QStringLiteral("/docs/z.txt");
        // The prefix stands last in the document, yet the key is returned because "docs/z.txt"
        // sorts after "docs/sub/". Taking the last element would make the next page repeat
        // entries. A marker made from a key gains the leading slash that the next listing call
        // strips again.
        QTest::newRow("key after prefix") << QByteArray("<IsTruncated>true</IsTruncated>" + z + sub)
                                          << QStringLiteral("/docs/z.txt");
        // Here "docs/sub/" sorts after "docs/a.txt", so the prefix is the marker. Starting after
        // the key instead would return the same folder once more. Prefixes are passed on without
        // an added slash.
        QTest::newRow("prefix after key") << QByteArray("<IsTruncated>true</IsTruncated>" + a + sub)
                                          << QStringLiteral("docs/sub/");
        QTest::newRow("empty NextMarker") << QByteArray("<IsTruncated>true</IsTruncated><NextMarker/>" + a)
                                          << QStringLiteral("/docs/a.txt");
        QTest::newRow("truncated, no entries") << QByteArray("<IsTruncated>true</IsTruncated>") << QString();
    }

    void listingMarker()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, marker);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(200, listPage(page)));
        auto connection = scripted(server);
        // Starts with a value that no row expects, so the rows with an empty result prove that the
        // marker was cleared and not just left alone.
        QString got = QStringLiteral("start");
        connection->listing(QStringLiteral("b"), QString(), got, QString(), 10);
        QCOMPARE(got, marker);
    }

    // Checks how the three kinds of entry become records: a full object, a key that ends in a
    // slash and carries no details, and a common prefix.
    void listingEntries()
    {
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(
            200, listPage("<IsTruncated>false</IsTruncated>"
                          "<Contents><Key>docs/a b.txt</Key><LastModified>2019-02-03T04:05:06.789Z</LastModified>"
                          "<ETag>\"0cc175b9c0f1b6a831c399e269772661\"</ETag><Size>12345678901</Size></Contents>"
                          "<Contents><Key>/rooted/</Key></Contents>"
                          "<CommonPrefixes><Prefix>docs/sub/</Prefix></CommonPrefixes>")));
        auto connection = scripted(server);
        QString marker;
        const QJsonArray entries = connection->listing(QStringLiteral("b"), QString(), marker, QString(), 10).array();
        QCOMPARE(entries.size(), 3);
        const QJsonObject file = entries.at(0).toObject();
        QCOMPARE(file.value(QStringLiteral("Name")).toString(), QStringLiteral("/docs/a b.txt"));
        // The size does not fit in 32 bits. JSON numbers are read as doubles, which hold whole
        // numbers of this magnitude exactly.
        QCOMPARE(file.value(QStringLiteral("Size")).toDouble(), 12345678901.0);
        QCOMPARE(file.value(QStringLiteral("Etag")).toString(), QStringLiteral("\"0cc175b9c0f1b6a831c399e269772661\""));
        // The text is parsed before comparing, so its exact layout is left open. The expected time
        // has no milliseconds, which means that the ".789" of the reply is dropped on the way.
        QCOMPARE(QDateTime::fromString(file.value(QStringLiteral("TagLastModified")).toString(), Qt::ISODate),
                 QDateTime(QDate(2019, 2, 3), QTime(4, 5, 6), Qt::UTC));
        // For a file the key is absent, not present with false, so readers can test for its
        // existence.
        QVERIFY(!file.contains(QStringLiteral("isFolder")));
        const QJsonObject rooted = entries.at(1).toObject();
        // A key that already starts with a slash does not get a second one. The closing slash is
        // what makes it a folder.
        QCOMPARE(rooted.value(QStringLiteral("Name")).toString(), QStringLiteral("/rooted/"));
        QVERIFY(rooted.value(QStringLiteral("isFolder")).toBool());
        // A value the reply does not give stays out of the record here, so an unknown size cannot
        // be taken for a size of zero.
        QVERIFY(!rooted.contains(QStringLiteral("Size")));
        QCOMPARE(rooted.value(QStringLiteral("Etag")).toString(), QString());
        const QJsonObject folder = entries.at(2).toObject();
        // Unlike the keys above, a common prefix is reported as sent, without a leading slash.
        QCOMPARE(folder.value(QStringLiteral("Name")).toString(), QStringLiteral("docs/sub/"));
        QVERIFY(folder.value(QStringLiteral("isFolder")).toBool());
    }

    // Pairs five operations with two bodies, both delivered with status 200: one that cannot be
    // parsed, as a proxy might send, and one that parses but has an unrelated root. The region
    // lookup has its own row for unreadable text in bucketRegionReplies.
    void unusableRepliesAreErrors_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        const QByteArray notXml("<html><body>proxy login");
        const QByteArray other = xml("<Something/>");
        for (const char* operation : {"listing", "containers", "deleteMultiple", "beginMultipartUpload",
                                      "endMultipartUpload"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 not XML").arg(QLatin1String(operation))))
                << QString::fromLatin1(operation) << notXml;
            QTest::newRow(qPrintable(QStringLiteral("%1 other document").arg(QLatin1String(operation))))
                << QString::fromLatin1(operation) << other;
        }
    }

    // A reply that makes no sense must raise an error and not pass for an empty result. An empty
    // listing or an empty error list would otherwise look like success to the caller.
    void unusableRepliesAreErrors()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        NrqTest::ScriptedHttpServer server;
        // A default reply answers whatever number of requests the operation makes, so the test
        // does not depend on that number.
        server.setDefaultReply(NrqTest::ScriptedReply(200, body));
        auto connection = scripted(server);
        QString marker = QStringLiteral("kept");
        bool thrown = false;
        try {
            runReplyOperation(*connection, operation, marker);
        } catch (const Exception::Operation&) {
            thrown = true;
        }
        QVERIFY(thrown);
        // The marker must survive a failed listing, so that a caller can repeat the same page
        // instead of starting over or stopping.
        QCOMPARE(marker, QStringLiteral("kept"));
    }

    // The warnings are matched literally, spelling included, so they have to be changed together
    // with the code that writes them. In the body patterns "\\] " is the end of whatever precedes
    // the body, and "$" requires the body to be written to its end. The region lookup and the
    // batch delete log it without the word "content:".
    void malformedReplyIsLoggedAndRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("bodyLine");
        QTest::newRow("listing") << "listing" << "error on result content format:"
                                 << "\\] content: <html>proxy login$";
        QTest::newRow("containers") << "containers" << "error on result content format:"
                                    << "\\] content: <html>proxy login$";
        QTest::newRow("deleteMultiple") << "deleteMultiple" << "Error parce response:"
                                        << "\\] <html>proxy login$";
        QTest::newRow("checkBucketRegion") << "checkBucketRegion" << "Error on parce content:"
                                           << "\\] <html>proxy login$";
    }

    // Each reader of a reply document writes its own warning and hands the reply on in the exception.
    void malformedReplyIsLoggedAndRefused()
    {
        QFETCH(QString, operation);
        QFETCH(QString, warning);
        QFETCH(QString, bodyLine);
        const QByteArray body("<html>proxy login");
        NrqTest::ScriptedHttpServer server;
        server.setDefaultReply(NrqTest::ScriptedReply(200, body));
        auto connection = scripted(server);
        QVERIFY(connection);
        // Expected messages have to be announced before the call. Qt Test then drops them from the
        // output and fails the test if one does not appear. The " \\S" asks for some text after
        // the fixed part, so the warning must give a reason.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(warning) + QStringLiteral(" \\S")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(bodyLine));
        QString marker;
        try {
            runReplyOperation(*connection, operation, marker);
            // QFAIL records the failure and returns, so accepting the reply cannot slip through as
            // a pass.
            QFAIL("a reply that is not XML was accepted");
        } catch (const Exception::InvalidData& error) {
            // The exception carries the raw reply, byte for byte, for a caller that wants to show
            // or store it.
            QCOMPARE(error.data(), body);
        }
    }

    void completionErrorDocumentIsAFailure()
    {
        // S3 can answer 200 and report the failure in the body, after a long assembly.
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(
            200, xml("<Error><Code>InternalError</Code><Message>We encountered an internal error.</Message></Error>")));
        auto connection = scripted(server);
        // Going by the status alone would report an object that was never put together. The root
        // element of the document has to decide.
        QVERIFY_EXCEPTION_THROWN(connection->endMultipartUpload(QStringLiteral("b"), QStringLiteral("/a"), "id",
                                                                {qMakePair(quint64(1), QByteArray("\"t\""))}),
                                 Exception::Operation);
    }

    // Walks through one upload in parts. The server hands out its replies in the order they were
    // queued, and requests().at(0) to at(3) are the start, the part, the completion and the abort.
    // A call added in between shifts both the replies and the indexes.
    void multipartRequests()
    {
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(200, xml("<InitiateMultipartUploadResult><Bucket>b</Bucket>"
                                                       "<Key>a</Key><UploadId>id+/=</UploadId>"
                                                       "</InitiateMultipartUploadResult>")));
        server.enqueue(NrqTest::ScriptedReply(200).header("ETag", "\"AbC\""));
        server.enqueue(NrqTest::ScriptedReply(200, xml("<CompleteMultipartUploadResult><Key>a</Key>"
                                                       "<ETag>\"x-2\"</ETag></CompleteMultipartUploadResult>")));
        server.enqueue(NrqTest::ScriptedReply(204));
        auto connection = scripted(server);
        const QVariantMap metadata{{CloudFileMetaData::ContentType, QStringLiteral("text/plain")}};
        // The upload id contains "+", "/" and "=", which have a meaning of their own in a query.
        // It must come back from the document unchanged and be escaped when it is sent again.
        const QByteArray id = connection->beginMultipartUpload(QStringLiteral("b"), QStringLiteral("/a"), metadata);
        QCOMPARE(id, QByteArray("id+/="));
        QCOMPARE(queryOf(server.requests().at(0)), QStringLiteral("uploads="));
        // The content type belongs to the finished object, so it goes with the request that starts
        // the upload; the part below is sent with a fixed type of its own.
        QCOMPARE(server.requests().at(0).header("Content-Type"), QByteArray("text/plain"));

        // The tag is returned with its quotes and capitals, because the completion has to send
        // back what the service gave out.
        QCOMPARE(connection->uploadMultipart(QStringLiteral("b"), QStringLiteral("/a"), id, 3, QByteArray("part"), QUuid()),
                 QByteArray("\"AbC\""));
        const NrqTest::RecordedRequest part = server.requests().at(1);
        QCOMPARE(queryOf(part), QStringLiteral("partNumber=3&uploadId=id+/="));
        // queryOf shows "+" for both a raw plus and an escaped one. A raw plus may be read as a
        // space by a server, so the target is checked before decoding.
        QVERIFY2(part.target.contains("uploadId=id%2B"), part.target.constData());
        QCOMPARE(part.header("Content-Type"), QByteArray("x-application/octet-stream"));
        QCOMPARE(part.body, QByteArray("part"));

        // The parts are written in the order given, here 2 before 1, and are not sorted. S3
        // expects ascending numbers, so the caller has to supply them that way. Quotes and "<" in
        // a tag are escaped to keep the document well formed.
        const QJsonObject done = connection->endMultipartUpload(
            QStringLiteral("b"), QStringLiteral("/a"), id,
            {qMakePair(quint64(2), QByteArray("\"two\"")), qMakePair(quint64(1), QByteArray("\"o<ne\""))});
        QCOMPARE(server.requests().at(2).body,
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CompleteMultipartUpload>"
                            "<Part><PartNumber>2</PartNumber><ETag>&quot;two&quot;</ETag></Part>"
                            "<Part><PartNumber>1</PartNumber><ETag>&quot;o&lt;ne&quot;</ETag></Part>"
                            "</CompleteMultipartUpload>\n"));
        QCOMPARE(done.value(QStringLiteral("Name")).toString(), QStringLiteral("/a"));
        QCOMPARE(done.value(QStringLiteral("Etag")).toString(), QStringLiteral("\"x-2\""));

        connection->abortMultipartUpload(QStringLiteral("b"), QStringLiteral("/a"), id);
        QCOMPARE(server.requests().at(3).method, QByteArray("DELETE"));

        // A part reply without a tag cannot be completed later.
        server.enqueue(NrqTest::ScriptedReply(200));
        QVERIFY_EXCEPTION_THROWN(connection->uploadMultipart(QStringLiteral("b"), QStringLiteral("/a"), id, 1,
                                                             QByteArray("p"), QUuid()),
                                 Exception::InvalidData);
    }

    // The marker is a part number going in and the place to continue coming out, with 0 for the
    // end. Listing parts is tolerant where listing objects is strict: an unreadable reply or an
    // unknown upload gives no parts and a marker of 0 instead of an exception, so the caller sees
    // an upload without stored parts.
    void partListingMarker_data()
    {
        QTest::addColumn<quint64>("entry");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<quint64>("marker");
        QTest::addColumn<int>("parts");
        const QByteArray parts = "<Part><PartNumber>1</PartNumber><ETag>\"a\"</ETag><Size>5</Size></Part>"
                                 "<Part><PartNumber>2</PartNumber><ETag>\"b\"</ETag><Size>6</Size></Part>";
        auto page = [&](const QByteArray& inner) { return xml("<ListPartsResult>" + inner + parts + "</ListPartsResult>"); };
        // Here "False" with a capital ends the listing although a next number is given.
        QTest::newRow("False") << quint64(0) << page("<IsTruncated>False</IsTruncated><NextPartNumberMarker>2</NextPartNumberMarker>") << 200 << quint64(0) << 2;
        QTest::newRow("truncated") << quint64(0) << page("<IsTruncated>true</IsTruncated><NextPartNumberMarker>7</NextPartNumberMarker>") << 200 << quint64(7) << 2;
        QTest::newRow("truncated, no next") << quint64(0) << page("<IsTruncated>true</IsTruncated>") << 200 << quint64(0) << 2;
        // Without the IsTruncated element the next number is trusted, so the listing goes on from
        // 3.
        QTest::newRow("no IsTruncated") << quint64(0) << page("<NextPartNumberMarker>3</NextPartNumberMarker>") << 200 << quint64(3) << 2;
        // The reply names the same number the request started from. Following it would fetch the
        // same page without end, so it is treated as the last one.
        QTest::newRow("does not advance") << quint64(7) << page("<IsTruncated>true</IsTruncated><NextPartNumberMarker>7</NextPartNumberMarker>") << 200 << quint64(0) << 2;
        QTest::newRow("not XML") << quint64(5) << QByteArray("garbage") << 200 << quint64(0) << 0;
        QTest::newRow("unknown upload") << quint64(5)
                                        << xml("<Error><Code>NoSuchUpload</Code><Message>gone</Message></Error>") << 404
                                        << quint64(0) << 0;
    }

    // Makes one call with the row's starting number and checks the marker, the number of parts and
    // the query that was sent.
    void partListingMarker()
    {
        QFETCH(quint64, entry);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(quint64, marker);
        QFETCH(int, parts);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(status, reply));
        auto connection = scripted(server);
        quint64 got = entry;
        const QJsonArray page = connection->listPartsMultipart(QStringLiteral("b"), QStringLiteral("/a"), "id", got);
        QCOMPARE(got, marker);
        QCOMPARE(page.size(), parts);
        // A start of 0 means the first page and sends no marker at all; a start of 5 sends
        // "part-number-marker=5".
        QCOMPARE(queryOf(server.lastRequest()),
                 entry ? QStringLiteral("part-number-marker=%1&uploadId=id").arg(entry) : QStringLiteral("uploadId=id"));
        if (parts) {
            // The entries can be read back with the record class that checkUploadPart works on, so
            // a listed page can serve directly as its input.
            const MultipartListPartObject second(page.at(1).toObject());
            QCOMPARE(second.partNumber(), quint64(2));
            QCOMPARE(second.size(), quint64(6));
            QCOMPARE(second.eTag(), QByteArray("\"b\""));
        }
    }

    // Decides whether a part is already stored and need not be sent again. Number, size and tag
    // must agree. "jello" has the right size and is caught by its tag, while "hello!" already
    // differs in size.
    void checkUploadPart_data()
    {
        QTest::addColumn<quint64>("number");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("held");
        const QByteArray data("hello");
        QTest::newRow("same part") << quint64(1) << data << true;
        QTest::newRow("other size") << quint64(1) << QByteArray("hello!") << false;
        QTest::newRow("same size, other bytes") << quint64(1) << QByteArray("jello") << false;
        QTest::newRow("not listed") << quint64(4) << data << false;
        // Part 2 is listed twice, first with a foreign tag and then with the right one. The first
        // entry settles the question, so the answer is no and the later match is not considered.
        QTest::newRow("first entry of a number decides") << quint64(2) << data << false;
    }

    void checkUploadPart()
    {
        QFETCH(quint64, number);
        QFETCH(QByteArray, data);
        QFETCH(bool, held);
        // The listed tag differs from the computed one only in letter case.
        const QByteArray tag = "\"5D41402ABC4B2A76B9719D911017C592\"";
        // Builds the entries through the same record class that a real listing is read with, so
        // the test does not depend on the key names inside.
        auto part = [](quint64 n, quint64 size, const QByteArray& etag) {
            MultipartListPartObject p;
            p.setPartNumber(n);
            p.setSize(size);
            p.setEtag(etag);
            return p.json();
        };
        const QJsonArray listed{part(1, 5, tag), part(2, 5, "\"other\""), part(2, 5, tag)};
        NrqTest::ScriptedHttpServer server;
        auto connection = scripted(server);
        const QPair<bool, QByteArray> result = connection->checkUploadPart(number, listed, data);
        QCOMPARE(result.first, held);
        // On a match the second value is the tag as listed, capitals kept, because this is what
        // the completion must send. Without a match it is empty.
        QCOMPARE(result.second, held ? tag : QByteArray());
    }

    // The part's own bytes decide, not what else the device holds; a one-way device is
    // not read (the part is then sent again from it).
    void checkUploadPartFromDevice_data()
    {
        QTest::addColumn<bool>("oneWay");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("held");
        QTest::newRow("device holds more than the part") << false << QByteArray("hello and more") << true;
        QTest::newRow("one-way device") << true << QByteArray("hello") << false;
    }

    // Does the same check with the data coming from a device and a length of 5. The device must be
    // left where it was, since the caller may go on to upload the part from it.
    void checkUploadPartFromDevice()
    {
        QFETCH(bool, oneWay);
        QFETCH(QByteArray, content);
        QFETCH(bool, held);
        MultipartListPartObject part;
        part.setPartNumber(1);
        part.setSize(5);
        part.setEtag("\"5d41402abc4b2a76b9719d911017c592\"");
        QSharedPointer<QIODevice> device;
        if (oneWay) {
            device.reset(new NrqTest::OneWayDevice(content));
        } else {
            device.reset(new QBuffer());
            // The content is set before the buffer is opened, because QBuffer ignores setData
            // while it is open.
            static_cast<QBuffer*>(device.data())->setData(content);
            device->open(QIODevice::ReadOnly);
        }
        NrqTest::ScriptedHttpServer server;
        auto connection = scripted(server);
        // With "hello and more" the first five bytes match the tag although the device holds 14.
        // For the one-way device the answer is no even though its content would match.
        QCOMPARE(connection->checkUploadPart(1, QJsonArray{part.json()}, device, 5).first, held);
        if (oneWay) {
            // Bytes taken from a one-way device cannot be put back, so the test asks that none
            // were taken, here and again after calculateETag, which answers with an empty tag in
            // this case.
            QCOMPARE(static_cast<NrqTest::OneWayDevice*>(device.data())->taken(), qint64(0));
            QVERIFY(CloudAmazonS3Like::calculateETag(device).isEmpty());
            QCOMPARE(static_cast<NrqTest::OneWayDevice*>(device.data())->taken(), qint64(0));
        } else {
            // The bytes were read for the comparison, and the position is back at the start of the
            // part.
            QCOMPARE(device->pos(), qint64(0));
        }
    }

    // The tag covers the bytes from the current position to the end, not the whole device, and
    // comes in quotes as S3 sends it. From position 10 of 15 bytes just "hello" is read, and the
    // position is put back to 10 afterwards.
    void calculateETag()
    {
        QSharedPointer<QIODevice> device(new QBuffer());
        static_cast<QBuffer*>(device.data())->setData(QByteArray(10, 'x') + "hello");
        device->open(QIODevice::ReadOnly);
        device->seek(10);
        QCOMPARE(CloudAmazonS3Like::calculateETag(device), QByteArray("\"5d41402abc4b2a76b9719d911017c592\""));
        QCOMPARE(device->pos(), qint64(10));
        device->seek(15);
        // At the end of the device no bytes are left, which gives the valid tag of empty content.
        // A null device differs from that and gives no tag at all.
        QCOMPARE(CloudAmazonS3Like::calculateETag(device), QByteArray("\"d41d8cd98f00b204e9800998ecf8427e\""));
        QCOMPARE(CloudAmazonS3Like::calculateETag(QSharedPointer<QIODevice>()), QByteArray());
    }

    // Checks the document that is sent and the refusals that are read back. In quiet mode S3 lists
    // only what failed, but this reply also holds a Deleted entry, which must not be counted as an
    // error.
    void batchDeleteRequestAndRefusals()
    {
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(
            200, xml("<DeleteResult><Deleted><Key>ok</Key></Deleted>"
                     "<Error><Key>a.txt</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"
                     "<Error><Key>b/</Key><Code>InternalError</Code><Message>later</Message></Error>"
                     "<Error><Key>c &amp; d</Key><Code>SlowDown</Code><Message/></Error></DeleteResult>")));
        auto connection = scripted(server);
        // The three names cover what is done to a key: a leading slash is removed, a folder gets a
        // closing slash, and "&" is escaped in the document.
        const QJsonArray objects{QJsonObject{{QStringLiteral("Name"), QStringLiteral("/a.txt")}},
                                 QJsonObject{{QStringLiteral("Name"), QStringLiteral("b")}, {QStringLiteral("isFolder"), true}},
                                 QJsonObject{{QStringLiteral("Name"), QStringLiteral("c & d")}}};
        const QJsonArray errors = connection->deleteMultiple(QStringLiteral("b"), objects);
        const NrqTest::RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(queryOf(request), QStringLiteral("delete="));
        QCOMPARE(request.body, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet>"
                                          "<Object><Key>a.txt</Key></Object><Object><Key>b/</Key></Object>"
                                          "<Object><Key>c &amp; d</Key></Object></Delete>\n"));
        // S3 requires this header on the request. It is the Base64 text of the raw 16-byte digest,
        // not of its hexadecimal form, and is computed over the body including the final line
        // break.
        QCOMPARE(request.header("Content-MD5"), QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toBase64());
        QCOMPARE(request.header("Content-Type"), QByteArray("plain/text"));
        QCOMPARE(errors.size(), 3);
        // An error uses the lower-case "name", unlike the "Name" of the request objects, and holds
        // the key as the service wrote it, without the caller's leading slash. A caller that
        // matches errors to its own list has to allow for both. The code is a number and not the
        // text of the service.
        QCOMPARE(errors.at(0).toObject(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("a.txt")},
                                                       {QStringLiteral("message"), QStringLiteral("Access Denied")},
                                                       {QStringLiteral("code"), 0}}));
        QCOMPARE(errors.at(1).toObject().value(QStringLiteral("code")).toInt(), 1);
        QCOMPARE(errors.at(2).toObject().value(QStringLiteral("code")).toInt(), 2);
        QCOMPARE(errors.at(2).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("c & d"));
        QCOMPARE(errors.at(2).toObject().value(QStringLiteral("message")).toString(), QString());
    }

    // An object that is already gone counts as deleted, since the wanted state is reached and a
    // repeated delete does no harm. A bucket that does not exist is an error, although both come
    // with status 404, so the code inside the body has to be read.
    void singleDelete_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("deleted");
        const QByteArray noKey = xml("<Error><Code>NoSuchKey</Code><Message>x</Message></Error>");
        const QByteArray noBucket = xml("<Error><Code>NoSuchBucket</Code><Message>x</Message></Error>");
        QTest::newRow("204") << "a/b.txt" << false << 204 << QByteArray() << QByteArray("/b/a/b.txt") << true;
        QTest::newRow("200") << "/x" << false << 200 << QByteArray() << QByteArray("/b/x") << true;
        // Folders are stored under a key with a closing slash. Without it the request would
        // address a different object and leave the folder in place.
        QTest::newRow("folder") << "a/dir" << true << 204 << QByteArray() << QByteArray("/b/a/dir/") << true;
        QTest::newRow("already gone") << "a" << false << 404 << noKey << QByteArray("/b/a") << true;
        QTest::newRow("no bucket") << "a" << false << 404 << noBucket << QByteArray("/b/a") << false;
    }

    // The path is compared in raw form, which shows that "a" and "/a" style names both end up with
    // a single slash after the bucket.
    void singleDelete()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, path);
        QFETCH(bool, deleted);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(status, body));
        auto connection = scripted(server);
        QJsonObject object{{QStringLiteral("Name"), name}};
        if (folder)
            object.insert(QStringLiteral("isFolder"), true);
        if (deleted)
            QVERIFY(connection->delete_(QStringLiteral("b"), object));
        else
            QVERIFY_EXCEPTION_THROWN(connection->delete_(QStringLiteral("b"), object), Exception::ContainerDoesNotExist);
        QCOMPARE(server.lastRequest().method, QByteArray("DELETE"));
        QCOMPARE(server.lastRequest().path(), path);
    }

    // The first two rows send an empty array and differ in the content type; the third sends from
    // a device and adds the real size to the metadata.
    void uploadRequest_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("device");
        QTest::newRow("default type") << QVariantMap() << QByteArray("binary/octet-stream") << false;
        QTest::newRow("type from metadata") << QVariantMap{{CloudFileMetaData::ContentType, QStringLiteral("image/png")}}
                                            << QByteArray("image/png") << false;
        QTest::newRow("device") << QVariantMap{{CloudFileMetaData::RealSize, 10}} << QByteArray("binary/octet-stream") << true;
    }

    // Covers both forms of upload with the same checks on the request and on the record that is
    // returned.
    void uploadRequest()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, device);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(200).header("ETag", "\"quoted\""));
        auto connection = scripted(server);
        QJsonObject record;
        if (device) {
            QSharedPointer<QIODevice> buffer(new QBuffer());
            // The device holds more than the 10 bytes announced. Only those may be sent, as the
            // length header and the body below confirm.
            static_cast<QBuffer*>(buffer.data())->setData("0123456789 and more");
            buffer->open(QIODevice::ReadOnly);
            record = connection->upload(QStringLiteral("b"), QStringLiteral("/100% a.txt"), metadata, buffer, 10, QUuid());
        } else {
            record = connection->upload(QStringLiteral("b"), QStringLiteral("/100% a.txt"), metadata, QByteArray(), QUuid());
        }
        const NrqTest::RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        // The name holds a percent sign and a space. Each is encoded once, to "%25" and "%20";
        // encoding twice would store the object under another name.
        QCOMPARE(request.path(), QByteArray("/b/100%25%20a.txt"));
        QCOMPARE(request.header("Content-Type"), contentType);
        // An empty object still states its length, so the server does not wait for a body.
        QCOMPARE(request.header("Content-Length"), device ? QByteArray("10") : QByteArray("0"));
        QCOMPARE(request.body, device ? QByteArray("0123456789") : QByteArray());
        if (device)
            QCOMPARE(request.header("x-amz-meta-nr-realsize"), QByteArray("10"));
        // The record is compared as a whole. It holds the name as the caller gave it, the number
        // of bytes sent, and the tag with its quotes.
        QCOMPARE(record, (QJsonObject{{QStringLiteral("Name"), QStringLiteral("/100% a.txt")},
                                      {QStringLiteral("Size"), device ? 10 : 0},
                                      {QStringLiteral("Etag"), QStringLiteral("\"quoted\"")}}));
    }

    // The extent is the distance from the first byte to the last and not a count, because the
    // range header includes both ends. Position 100 with extent 49 asks for 100 to 149, which is
    // 50 bytes, and extent 0 asks for one byte. The last row needs more than 32 bits for its
    // position.
    void rangeHeader_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("extent");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("first byte") << qint64(0) << qint64(0) << QByteArray("bytes=0-0");
        QTest::newRow("span") << qint64(100) << qint64(49) << QByteArray("bytes=100-149");
        QTest::newRow("beyond 4 GiB") << qint64(5000000000) << qint64(1) << QByteArray("bytes=5000000000-5000000001");
    }

    void rangeHeader()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, extent);
        QFETCH(QByteArray, range);
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(206, "x").header("x-amz-meta-nr-realsize", "7"));
        auto connection = scripted(server);
        // Holds an entry from before the call. On success the map is replaced and not added to, so
        // metadata of an earlier object cannot mix with that of this one.
        QVariantMap metadata{{QStringLiteral("old"), 1}};
        QCOMPARE(connection->download(QStringLiteral("b"), QStringLiteral("/k"), position, extent, metadata, QUuid()),
                 QByteArray("x"));
        QCOMPARE(server.lastRequest().header("Range"), range);
        QCOMPARE(metadata.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("7"));
        QVERIFY(!metadata.contains(QStringLiteral("old")));
    }

    // Bad arguments are found before a request goes out: a device that is not open for writing,
    // with and without a range, a closed device, and a negative position. The metadata map must
    // then be as it was.
    void badDownloadArgumentsAreRefused()
    {
        NrqTest::ScriptedHttpServer server;
        auto connection = scripted(server);
        QVariantMap metadata{{QStringLiteral("old"), 1}};
        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        QVERIFY_EXCEPTION_THROWN(connection->download(QStringLiteral("b"), QStringLiteral("/k"), readOnly, metadata, QUuid()),
                                 Exception::CreateDestinationFileError);
        QVERIFY_EXCEPTION_THROWN(connection->download(QStringLiteral("b"), QStringLiteral("/k"), 0, 5, readOnly, metadata, QUuid()),
                                 Exception::CreateDestinationFileError);
        QBuffer closed;
        QVERIFY_EXCEPTION_THROWN(connection->download(QStringLiteral("b"), QStringLiteral("/k"), closed, metadata, QUuid()),
                                 Exception::CreateDestinationFileError);
        QVERIFY_EXCEPTION_THROWN(connection->download(QStringLiteral("b"), QStringLiteral("/k"), -1, 5, metadata, QUuid()),
                                 Exception::InvalidArgument);
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(metadata.value(QStringLiteral("old")).toInt(), 1);
    }

    // The reply to a missing object has a body too, the error document. It must not be written to
    // the device, where it would pass for content, and the metadata is kept, unlike after a
    // successful download.
    void failedDownloadLeavesTheDeviceUntouched()
    {
        NrqTest::ScriptedHttpServer server;
        server.setDefaultReply(NrqTest::ScriptedReply(
            404, xml("<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>")));
        auto connection = scripted(server);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVariantMap metadata{{QStringLiteral("old"), 1}};
        QVERIFY_EXCEPTION_THROWN(connection->download(QStringLiteral("b"), QStringLiteral("/k"), buffer, metadata, QUuid()),
                                 Exception::NoContent);
        QCOMPARE(buffer.data(), QByteArray());
        QCOMPARE(metadata.value(QStringLiteral("old")).toInt(), 1);
    }

    // The name becomes part of the path, so one that holds a slash or is ".." could address
    // something other than a bucket and is refused. For the generic type a region is accepted but
    // has no effect, and the body stays empty.
    void bucketParameters_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("name") << QJsonObject{{QStringLiteral("name"), QStringLiteral("b1")}} << true << QByteArray();
        QTest::newRow("region ignored") << QJsonObject{{QStringLiteral("name"), QStringLiteral("b1")},
                                                       {QStringLiteral("region"), QStringLiteral("eu-central-1")}}
                                        << true << QByteArray();
        QTest::newRow("no name") << QJsonObject{{QStringLiteral("region"), QStringLiteral("x")}} << false << QByteArray();
        QTest::newRow("slash in name") << QJsonObject{{QStringLiteral("name"), QStringLiteral("a/../b")}} << false << QByteArray();
        QTest::newRow("dot dot") << QJsonObject{{QStringLiteral("name"), QStringLiteral("..")}} << false << QByteArray();
    }

    // A refusal shows as false and as a request count of 0. The accepted rows queue no reply and
    // rely on the one the server gives by itself.
    void bucketParameters()
    {
        QFETCH(QJsonObject, params);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, body);
        NrqTest::ScriptedHttpServer server;
        auto connection = scripted(server);
        QCOMPARE(connection->createContainers(params), accepted);
        QCOMPARE(server.requestCount(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(server.lastRequest().method, QByteArray("PUT"));
            QCOMPARE(server.lastRequest().path(), QByteArray("/b1/"));
            QCOMPARE(server.lastRequest().body, body);
        }
        // Removal applies a check on the name as well and also answers with false instead of an
        // exception.
        QVERIFY(!connection->removeContainers(QString()));
        QVERIFY(!connection->removeContainers(QStringLiteral("../x")));
    }

    // The region can come from three places: the constraint in a normal reply, a header on a
    // redirect, or the Region element of an error about a wrong signing region. An empty
    // constraint and the old value "EU" are translated to the names in use today. A row with an
    // empty region stands for a reply from which none can be learned.
    void bucketRegionReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("regionHeader");
        QTest::addColumn<QString>("region");
        QTest::newRow("empty constraint") << xml("<LocationConstraint/>") << 200 << QByteArray() << "us-east-1";
        QTest::newRow("EU") << xml("<LocationConstraint>EU</LocationConstraint>") << 200 << QByteArray() << "eu-west-1";
        QTest::newRow("as sent") << xml("<LocationConstraint>ap-south-1</LocationConstraint>") << 200 << QByteArray()
                                 << "ap-south-1";
        QTest::newRow("redirect header")
            << xml("<Error><Code>TemporaryRedirect</Code><Endpoint>b.s3-eu-west-2.localhost</Endpoint></Error>") << 307
            << QByteArray("eu-west-2") << "eu-west-2";
        QTest::newRow("wrong region") << xml("<Error><Code>AuthorizationHeaderMalformed</Code><Region>us-west-2</Region></Error>")
                                      << 400 << QByteArray() << "us-west-2";
        QTest::newRow("not XML") << QByteArray("nope") << 200 << QByteArray() << QString();
        // The same redirect as above but without the header. The endpoint in the body is not used
        // as a substitute, so the lookup fails.
        QTest::newRow("redirect without header")
            << xml("<Error><Code>TemporaryRedirect</Code><Endpoint>b.s3.localhost</Endpoint></Error>") << 307
            << QByteArray() << QString();
    }

    // Even replies with status 307 or 400 are answers here as long as they name the region.
    // Otherwise an exception is raised, so a guessed region does not end up in the configuration.
    void bucketRegionReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, regionHeader);
        QFETCH(QString, region);
        NrqTest::ScriptedHttpServer server;
        NrqTest::ScriptedReply scriptedReply(status, reply);
        if (!regionHeader.isEmpty())
            scriptedReply.header("x-amz-bucket-region", regionHeader);
        // Set as the default, so the same answer is given should the lookup send more than one
        // request.
        server.setDefaultReply(scriptedReply);
        auto connection = scripted(server);
        if (region.isEmpty()) {
            QVERIFY_EXCEPTION_THROWN(connection->checkBucketRegion(QStringLiteral("b")), Exception::Operation);
        } else {
            QCOMPARE(connection->checkBucketRegion(QStringLiteral("b")), region);
            QCOMPARE(queryOf(server.lastRequest()), QStringLiteral("location="));
        }
    }

    // The buckets keep the order of the reply, "zeta" before "alpha", and the date stays the text
    // that was sent, milliseconds included. A bucket without a date still gets the key. The second
    // reply has no namespace and no buckets and must give an empty array, not an error.
    void bucketListReply()
    {
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(
            200, xml("<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Owner><ID>o</ID></Owner>"
                     "<Buckets><Bucket><Name>zeta</Name><CreationDate>2020-01-02T03:04:05.000Z</CreationDate></Bucket>"
                     "<Bucket><Name>alpha</Name></Bucket></Buckets></ListAllMyBucketsResult>")));
        server.enqueue(NrqTest::ScriptedReply(200, xml("<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>")));
        auto connection = scripted(server);
        QCOMPARE(connection->containers().array(),
                 (QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("zeta")},
                                         {QStringLiteral("CreationDate"), QStringLiteral("2020-01-02T03:04:05.000Z")}},
                             QJsonObject{{QStringLiteral("Name"), QStringLiteral("alpha")},
                                         {QStringLiteral("CreationDate"), QString()}}}));
        QCOMPARE(server.lastRequest().method, QByteArray("GET"));
        QCOMPARE(server.lastRequest().path(), QByteArray("/"));
        QCOMPARE(connection->containers().array().size(), 0);
    }

    // Both calls are answered without traffic for this kind of connection: reading yields an empty
    // result and setting has no effect on the server. Headers of an object are therefore set
    // during upload and read during download.
    void headerAndSetHeaderSendNothing()
    {
        NrqTest::ScriptedHttpServer server;
        auto connection = scripted(server);
        QVERIFY(connection->header(QStringLiteral("b"), QStringLiteral("/k")).isEmpty());
        connection->setHeader(QStringLiteral("b"), QStringLiteral("/k"), {{"X-A", "1"}});
        QCOMPARE(server.requestCount(), 0);
    }
};

// Supplies a main function with a core application and no graphical one, so the test runs without
// a display. The include that follows brings in the meta-object code, needed because the class
// with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestS3Connection)
#include "tst_s3connection.moc"
