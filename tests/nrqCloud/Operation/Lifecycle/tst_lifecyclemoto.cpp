// test-peers: moto
//
// Bucket lifecycle policies through the engine against moto, through Amazon S3 accounts
// on Amazon-style host names under ".localhost" on port 80: a policy saved, loaded and
// deleted, the Chinese Amazon type served, other S3 types refused with code 8, and the
// service's own refusals.

#include "operationrun.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/amazonoperationmanager.h"
#include "Operation/Lifecycle/loadlifecyclepolicy.h"

#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using Operation::Amazon::LoadLifecyclePolicy;
using NrqTest::failureOf;

namespace {

constexpr int FinishTimeoutMs = 60000;

const QByteArray Policy =
    "<LifecycleConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Rule>"
    "<ID>expire-logs</ID><Filter><Prefix>logs/</Prefix></Filter><Status>Enabled</Status>"
    "<Expiration><Days>7</Days></Expiration></Rule><Rule><ID>to-glacier</ID><Filter><Prefix>"
    "old/</Prefix></Filter><Status>Enabled</Status><Transition><Days>30</Days><StorageClass>"
    "GLACIER</StorageClass></Transition></Rule></LifecycleConfiguration>";

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

} // namespace

class TestLifecycleMoto : public QObject
{
    Q_OBJECT

private:
    OperationManager* m_engine = nullptr;
    AmazonOperationManager m_amazon;

    QVariantMap account(const QString& bucket, const QVariantMap& changes = QVariantMap()) const
    {
        QVariantMap config{{Config::CloudType, TypeName::AmazonS3},
                           {Config::CloudId, QStringLiteral("{8c2d4e6f-1a3b-4c5d-9e7f-0a1b2c3d4e5f}")},
                           {Config::S3::AccessKey, QStringLiteral("AKIAIOSFODNN7EXAMPLE")},
                           {Config::S3::SecretKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
                           {Config::S3::Signature, Config::S3::SignatureV4},
                           {Config::S3::Region, QStringLiteral("eu-central-1")},
                           {Config::Endpoint, QStringLiteral("http://localhost")},
                           {Config::UseSsl, false},
                           {Config::ContainerName, bucket}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            config.insert(it.key(), it.value());
        return config;
    }

    QString makeBucket()
    {
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-lifecycle"));
        const auto create = m_engine->createContainer(account(bucket), QJsonObject{{"name", bucket}, {"region", "eu-central-1"}});
        if (!run(create) || create->state() != 3)
            return QString();
        create->remove();
        return bucket;
    }

    // The bucket's policy as the engine loads it; "<failed>" when the load fails.
    QByteArray load(const QVariantMap& config)
    {
        const auto operation = m_amazon.loadLifecyclePolicy(config);
        if (!run(operation) || operation->state() != 3)
            return "<failed>";
        operation->remove();
        return qSharedPointerCast<LoadLifecyclePolicy>(operation)->data();
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_MOTO(peer);
        QCOMPARE(peer.port, quint16(80));
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        OperationManager::setThreadCount(2);
        m_engine = &OperationManager::instance();
    }

    void cleanupTestCase() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void policyRoundTrip()
    {
        const QString bucket = makeBucket();
        QVERIFY(!bucket.isEmpty());
        const QVariantMap config = account(bucket);
        // A bucket without a policy loads as an empty one.
        QCOMPARE(load(config), QByteArray());

        const auto save = m_amazon.saveLifecyclePolicy(config, Policy);
        QVERIFY(run(save));
        QVERIFY2(save->state() == 3, qPrintable(failureOf(save)));
        save->remove();

        const QByteArray loaded = load(config);
        QVERIFY2(loaded.contains("<ID>expire-logs</ID>"), loaded.constData());
        QVERIFY(loaded.contains("<Prefix>logs/</Prefix>"));
        QVERIFY(loaded.contains("<ID>to-glacier</ID>"));
        QVERIFY(loaded.contains("<StorageClass>GLACIER</StorageClass>"));

        const auto remove = m_amazon.deleteLifecyclePolicy(config);
        QVERIFY(run(remove));
        QVERIFY2(remove->state() == 3, qPrintable(failureOf(remove)));
        remove->remove();
        QCOMPARE(load(config), QByteArray());

        // Deleting what is not there is no failure either.
        const auto again = m_amazon.deleteLifecyclePolicy(config);
        QVERIFY(run(again));
        QCOMPARE(again->state(), 3);
        again->remove();
    }

    void chineseAmazonIsServed()
    {
        const QString bucket = makeBucket();
        QVERIFY(!bucket.isEmpty());
        // Version 2 reaches "<bucket>.s3.localhost" whatever the region.
        const QVariantMap config = account(bucket, {{Config::CloudType, TypeName::AmazonS3Chinese},
                                                    {Config::S3::Signature, Config::S3::SignatureV2},
                                                    {Config::S3::Region, QStringLiteral("cn-north-1")}});
        const auto save = m_amazon.saveLifecyclePolicy(config, Policy);
        QVERIFY(run(save));
        QVERIFY2(save->state() == 3, qPrintable(failureOf(save)));
        save->remove();
        QVERIFY(load(config).contains("<ID>to-glacier</ID>"));
    }

    void otherS3TypesAreRefused_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("load") << "load";
        QTest::newRow("save") << "save";
        QTest::newRow("delete") << "delete";
    }

    void otherS3TypesAreRefused()
    {
        QFETCH(QString, request);
        static const QString bucket = makeBucket();
        QVERIFY(!bucket.isEmpty());
        const QVariantMap config = account(bucket, {{Config::CloudType, TypeName::S3Compatible},
                                                    {Config::Endpoint, QStringLiteral("http://s3.localhost/")}});
        QSharedPointer<IOperation> operation;
        if (request == QLatin1String("load"))
            operation = m_amazon.loadLifecyclePolicy(config);
        else if (request == QLatin1String("save"))
            operation = m_amazon.saveLifecyclePolicy(config, Policy);
        else
            operation = m_amazon.deleteLifecyclePolicy(config);
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 8);
        QCOMPARE(operation->errorMessage(), QStringLiteral("Operation is not supported in this cloud"));
        operation->remove();
        // Nothing reached the bucket.
        QCOMPARE(load(account(bucket)), QByteArray());
    }

    void serviceRefusalsKeepThePolicy()
    {
        const QString bucket = makeBucket();
        QVERIFY(!bucket.isEmpty());
        const QVariantMap config = account(bucket);
        const auto save = m_amazon.saveLifecyclePolicy(config, Policy);
        QVERIFY(run(save));
        QCOMPARE(save->state(), 3);
        save->remove();

        const auto malformed = m_amazon.saveLifecyclePolicy(config, "<LifecycleConfiguration><Rule>");
        QVERIFY(run(malformed));
        QCOMPARE(malformed->state(), 4);
        QVERIFY(malformed->errorCode() != 0);
        QVERIFY(!malformed->errorMessage().isEmpty());
        malformed->remove();
        QVERIFY(load(config).contains("<ID>expire-logs</ID>"));

        const auto missing = m_amazon.loadLifecyclePolicy(account(QStringLiteral("nrq-no-such-bucket-0")));
        QVERIFY(run(missing));
        QCOMPARE(missing->state(), 4);
        QCOMPARE(missing->errorCode(), 6);
        missing->remove();
    }
};

QTEST_GUILESS_MAIN(TestLifecycleMoto)
#include "tst_lifecyclemoto.moc"
