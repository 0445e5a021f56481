// test-peers: swift moto
//
// Uploads whose body comes from a one-way device (a pipe, a stream filter): the signer
// must not read it ahead for a digest, so the body reaches the peer whole. Against
// Swift's s3api, which checks version-2 and version-4 signatures, and moto, with the
// generic S3 connection and the Amazon one (whose signer adds Content-MD5).

#include "connectionsuite.h"
#include "onewaydevice.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

enum class Peer { Swift, Moto };

} // namespace

Q_DECLARE_METATYPE(Peer)

class TestS3OneWayUpload : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_swift;
    NrqTestPeers::MotoPeer m_moto;
    QTemporaryDir m_dir;
    QMap<QString, QString> m_buckets; // connection kind -> bucket

    QVariantMap config(Peer peer, const QString& type, const QString& signature) const
    {
        QVariantMap c;
        c.insert(Config::CloudType, type);
        c.insert(Config::CloudId, QUuid::createUuid().toString());
        c.insert(Config::UseSsl, false);
        c.insert(Config::S3::Signature, signature);
        if (peer == Peer::Swift) {
            c.insert(Config::Endpoint, QStringLiteral("http://") + m_swift.endpoint + QLatin1Char('/'));
            c.insert(Config::S3::AccessKey, m_swift.accessKey);
            c.insert(Config::S3::SecretKey, m_swift.secretKey);
            c.insert(Config::S3::Region, m_swift.region);
        } else {
            // moto treats "s3.localhost" as its S3 host (see peers.conf).
            c.insert(Config::Endpoint, type == TypeName::AmazonS3 ? QStringLiteral("http://localhost")
                                                                 : QStringLiteral("http://s3.localhost/"));
            c.insert(Config::S3::AccessKey, QStringLiteral("AKIAIOSFODNN7EXAMPLE"));
            c.insert(Config::S3::SecretKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"));
            c.insert(Config::S3::Region, QStringLiteral("eu-central-1"));
        }
        return c;
    }

    std::unique_ptr<CloudAmazonS3Like> connection(Peer peer, const QString& type,
                                                  const QString& signature) const
    {
        return std::unique_ptr<CloudAmazonS3Like>(
            dynamic_cast<CloudAmazonS3Like*>(CloudFactory::create(config(peer, type, signature))));
    }

    static QString kind(Peer peer, const QString& type)
    {
        return (peer == Peer::Swift ? QStringLiteral("swift-") : QStringLiteral("moto-")) + type;
    }

    // A one-way device holding data: the test's own, or the output of a process.
    QSharedPointer<QIODevice> oneWay(const QString& source, const QByteArray& data)
    {
        if (source == QLatin1String("device"))
            return QSharedPointer<QIODevice>(new NrqTest::OneWayDevice(data, 7001));
        const QString file = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            return nullptr;
        out.close();
        QSharedPointer<QProcess> process(new QProcess());
        process->start(QStringLiteral("cat"), {file}, QIODevice::ReadOnly);
        // The whole output waits in the pipe buffer of the process object.
        if (!process->waitForFinished(30000) || process->exitCode() != 0)
            return nullptr;
        return process;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(swift);
        NRQ_REQUIRE_MOTO(moto);
        m_swift = swift;
        m_moto = moto;
        QVERIFY(m_dir.isValid());
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        const QList<QPair<Peer, QString>> kinds{{Peer::Swift, TypeName::S3Compatible},
                                                {Peer::Moto, TypeName::S3Compatible},
                                                {Peer::Moto, TypeName::AmazonS3}};
        for (const auto& k : kinds) {
            auto c = connection(k.first, k.second, QStringLiteral("V4"));
            QVERIFY(c);
            const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("oneway"));
            QVERIFY(c->createContainers(QJsonObject{{QStringLiteral("name"), bucket},
                                                    {QStringLiteral("region"), QStringLiteral("eu-central-1")}}));
            m_buckets.insert(kind(k.first, k.second), bucket);
        }
    }

    void cleanupTestCase()
    {
        for (auto it = m_buckets.cbegin(); it != m_buckets.cend(); ++it) {
            const Peer peer = it.key().startsWith(QLatin1String("swift")) ? Peer::Swift : Peer::Moto;
            auto c = connection(peer, it.key().section(QLatin1Char('-'), 1), QStringLiteral("V4"));
            try {
                for (const QJsonValue& entry : NrqTest::ConnectionSuite::listAll(*c, it.value(), QString(), QString(), 1000))
                    c->delete_(it.value(), entry.toObject());
                c->removeContainers(it.value());
            } catch (const NRQ::Exception::Base& error) {
                qWarning() << "cleanup:" << error.message();
            }
        }
    }

    void upload_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("multipart");
        QTest::newRow("Swift V4 device") << Peer::Swift << TypeName::S3Compatible << "V4" << "device" << false;
        QTest::newRow("Swift V4 process") << Peer::Swift << TypeName::S3Compatible << "V4" << "process" << false;
        QTest::newRow("Swift V4 part") << Peer::Swift << TypeName::S3Compatible << "V4" << "device" << true;
        QTest::newRow("Swift V2 device") << Peer::Swift << TypeName::S3Compatible << "V2" << "device" << false;
        QTest::newRow("moto V4 device") << Peer::Moto << TypeName::S3Compatible << "V4" << "device" << false;
        QTest::newRow("moto V4 process") << Peer::Moto << TypeName::S3Compatible << "V4" << "process" << false;
        QTest::newRow("moto Amazon V4 device") << Peer::Moto << TypeName::AmazonS3 << "V4" << "device" << false;
        QTest::newRow("moto Amazon V4 part") << Peer::Moto << TypeName::AmazonS3 << "V4" << "device" << true;
    }

    void upload()
    {
        QFETCH(Peer, peer);
        QFETCH(QString, type);
        QFETCH(QString, signature);
        QFETCH(QString, source);
        QFETCH(bool, multipart);

        auto c = connection(peer, type, signature);
        QVERIFY(c);
        const QString bucket = m_buckets.value(kind(peer, type));
        const QString path = QStringLiteral("/oneway/%1 %2.bin").arg(QString::fromLatin1(QTest::currentDataTag()),
                                                                     QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QByteArray data = NrqTest::ConnectionSuite::pattern(3 * 1024 * 1024 + 12345, 7);
        QSharedPointer<QIODevice> device = oneWay(source, data);
        QVERIFY(device);
        QVERIFY(device->isSequential());

        try {
            if (multipart) {
                const QByteArray id = c->beginMultipartUpload(bucket, path, QVariantMap());
                const QByteArray tag = c->uploadMultipart(bucket, path, id, 1, device, data.size(), QUuid());
                QVERIFY(!tag.isEmpty());
                c->endMultipartUpload(bucket, path, id, {qMakePair(quint64(1), tag)});
            } else {
                const QJsonObject record = c->upload(bucket, path, QVariantMap(), device, data.size(), QUuid());
                QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), double(data.size()));
            }
            QVariantMap metadata;
            QByteArray back;
            QBuffer sink(&back);
            sink.open(QIODevice::WriteOnly);
            c->download(bucket, path, sink, metadata, QUuid());
            QCOMPARE(back.size(), data.size());
            QVERIFY(back == data);
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestS3OneWayUpload)
#include "tst_s3onewayupload.moc"
