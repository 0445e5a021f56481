// test-peers: swift
//
// How many times the begin job says its begin request went out, against Swift itself
// (tempauth) and its s3api: a token fetched before the begin, or held from an earlier one,
// is no second begin. A count above one makes the application sweep the key for uploads
// nobody heard of, which would take other clients' uploads begun meanwhile.

#include "peers.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Upload/multipartjobs.h"
#include "S3/cloudamazons3like.h"
#include "Swift/cloudopenstack.h"

#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;

class TestMultipartBeginAttempts : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::SwiftPeer m_swift;
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;

    QVariantMap account(const QString& kind) const
    {
        if (kind == QLatin1String("swift"))
            return {{Config::CloudType, TypeName::Openstack},
                    {Config::CloudId, QUuid::createUuid().toString()},
                    {Config::Endpoint, m_swift.authUrl},
                    {Config::UseSsl, false},
                    {Config::OpenStack::Username, m_swift.user},
                    {Config::OpenStack::ApiKey, m_swift.key},
                    {Config::ContainerName, m_bucket}};
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QUuid::createUuid().toString()},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {Config::ContainerName, m_bucket}};
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_SWIFT(swift);
        NRQ_REQUIRE_S3(s3);
        m_swift = swift;
        m_s3 = s3;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-begin"));
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(account(QStringLiteral("s3"))));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
        // The same container for Swift's own API; made again, it stays as it is.
        connection.reset(Api::CloudFactory::create(account(QStringLiteral("swift"))));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<Api::CloudOpenStack&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("Name"), m_bucket}}));
    }

    void beginSentOnceCountsOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("beginsBefore");
        QTest::newRow("Swift, token fetched first") << QStringLiteral("swift") << 0;
        QTest::newRow("Swift, token held") << QStringLiteral("swift") << 1;
        QTest::newRow("S3 on Swift") << QStringLiteral("s3") << 0;
    }

    void beginSentOnceCountsOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, beginsBefore);
        // A fresh connection: a Swift one has no token yet.
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(account(kind)));
        QVERIFY(connection);
        const QString path = QStringLiteral("/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        QJsonObject job = JobDocument::create({{Config::ContainerName, m_bucket}}, JobType::UploadMultipartBegin,
                                              QUuid::createUuid());
        job.insert(JobKey::Path, path);
        QList<QByteArray> begun;
        for (int i = 0; i <= beginsBefore; ++i) {
            const QJsonObject answer = uploadMultipartBegin(connection.get(), job).object();
            QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Success);
            QCOMPARE(answer.value(JobKey::Attempts).toInt(), 1);
            begun.append(answer.value(JobKey::ResultData).toString().toUtf8());
        }
        for (const QByteArray& uploadId : qAsConst(begun))
            connection->abortMultipartUpload(m_bucket, path, uploadId);
    }
};

QTEST_GUILESS_MAIN(TestMultipartBeginAttempts)
#include "tst_multipartbeginattempts.moc"
