// test-peers: swift
//
// Our S3 connection and an independent S3 client (boto3) against the same verifying
// peer: what one writes, the other reads back byte for byte with its metadata.

#include "connectionsuite.h"
#include "peers.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

class TestS3Interop : public QObject
{
    Q_OBJECT

private:
    static constexpr qint64 PartSize = 5 * 1024 * 1024;

    NrqTestPeers::S3Peer m_s3;
    QString m_python;
    QString m_bucket;
    QTemporaryDir m_dir;

    QString endpoint() const { return QStringLiteral("http://") + m_s3.endpoint; }

    std::unique_ptr<CloudAmazonS3Like> connection(const QString& signature) const
    {
        QVariantMap config;
        config.insert(Config::CloudType, TypeName::S3Compatible);
        config.insert(Config::CloudId, QUuid::createUuid().toString());
        config.insert(Config::Endpoint, endpoint() + QLatin1Char('/'));
        config.insert(Config::UseSsl, false);
        config.insert(Config::S3::AccessKey, m_s3.accessKey);
        config.insert(Config::S3::SecretKey, m_s3.secretKey);
        config.insert(Config::S3::Signature, signature);
        config.insert(Config::S3::Region, m_s3.region);
        return std::unique_ptr<CloudAmazonS3Like>(dynamic_cast<CloudAmazonS3Like*>(CloudFactory::create(config)));
    }

    // Runs the independent client; its standard output on success.
    bool boto(const QStringList& arguments, QByteArray* output)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("S3_ACCESS_KEY"), m_s3.accessKey);
        environment.insert(QStringLiteral("S3_SECRET_KEY"), m_s3.secretKey);
        environment.insert(QStringLiteral("S3_REGION"), m_s3.region);
        process.setProcessEnvironment(environment);
        const QString script = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/nrqCloud/S3/s3interop.py");
        process.start(m_python, QStringList{script} + arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning().noquote() << "boto3 failed:" << process.readAllStandardError();
            return false;
        }
        *output = process.readAllStandardOutput();
        return true;
    }

    QString file(const QString& name, const QByteArray& data = QByteArray())
    {
        const QString path = m_dir.filePath(name);
        if (!data.isNull()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(data);
        }
        return path;
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    static void rows()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("multipart");
        for (const QString& signature : {QStringLiteral("V2"), QStringLiteral("V4")}) {
            const QString tag = signature + QLatin1Char(' ');
            QTest::newRow(qPrintable(tag + "single")) << signature << "plain.bin" << qint64(70000) << false;
            QTest::newRow(qPrintable(tag + "empty")) << signature << "empty.bin" << qint64(0) << false;
            QTest::newRow(qPrintable(tag + "awkward name"))
                << signature << QString::fromUtf8("dir/a b+c%d é \xF0\x9F\x98\x80.bin") << qint64(1000) << false;
            QTest::newRow(qPrintable(tag + "multipart")) << signature << "parts.bin" << PartSize + 1 << true;
        }
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!m_python.isEmpty(), "no python3 with boto3");
        QVERIFY(m_dir.isValid());
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-interop"));
        auto ours = connection(QStringLiteral("V4"));
        QVERIFY(ours);
        QVERIFY(ours->createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    void cleanupTestCase()
    {
        if (m_bucket.isEmpty())
            return;
        auto ours = connection(QStringLiteral("V4"));
        try {
            for (const QJsonValue& entry : NrqTest::ConnectionSuite::listAll(*ours, m_bucket, QString(), QString(), 1000))
                ours->delete_(m_bucket, entry.toObject());
            QVERIFY(ours->removeContainers(m_bucket));
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    void oursReadByBoto_data() { rows(); }

    void oursReadByBoto()
    {
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(qint64, size);
        QFETCH(bool, multipart);
        auto ours = connection(signature);
        QVERIFY(ours);
        const QString objectKey = QStringLiteral("ours/") + signature + QLatin1Char('/') + key;
        const QByteArray data = NrqTest::ConnectionSuite::pattern(size, 21);
        const QVariantMap metadata{{CloudFileMetaData::RealSize, size * 2},
                                   {CloudFileMetaData::FilePermissions, 420},
                                   {CloudFileMetaData::ContentType, QStringLiteral("application/x-test")}};
        try {
            if (multipart) {
                const QByteArray id = ours->beginMultipartUpload(m_bucket, QLatin1Char('/') + objectKey, metadata);
                QList<QPair<quint64, QByteArray>> parts;
                for (qint64 offset = 0, number = 1; offset < size; offset += PartSize, ++number)
                    parts.append(qMakePair(quint64(number),
                                           ours->uploadMultipart(m_bucket, QLatin1Char('/') + objectKey, id, quint64(number),
                                                                 data.mid(int(offset), int(PartSize)), QUuid())));
                ours->endMultipartUpload(m_bucket, QLatin1Char('/') + objectKey, id, parts);
            } else {
                ours->upload(m_bucket, QLatin1Char('/') + objectKey, metadata, data, QUuid());
            }
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }

        QByteArray output;
        const QString target = file(QStringLiteral("from-ours"));
        QVERIFY(boto({QStringLiteral("get"), endpoint(), m_bucket, objectKey, target}, &output));
        QCOMPARE(read(target), data);
        const QJsonObject reply = QJsonDocument::fromJson(output).object();
        const QJsonObject meta = reply.value(QStringLiteral("metadata")).toObject();
        QCOMPARE(meta.value(QStringLiteral("nr-realsize")).toString(), QString::number(size * 2));
        QCOMPARE(meta.value(QStringLiteral("nr-unix-permissons")).toString(), QStringLiteral("420"));
        QCOMPARE(reply.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-test"));

        QVERIFY(boto({QStringLiteral("list"), endpoint(), m_bucket, objectKey}, &output));
        QCOMPARE(QJsonDocument::fromJson(output).array(), QJsonArray{objectKey});
    }

    void botoReadByOurs_data() { rows(); }

    void botoReadByOurs()
    {
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(qint64, size);
        QFETCH(bool, multipart);
        const QString objectKey = QStringLiteral("boto/") + signature + QLatin1Char('/') + key;
        const QByteArray data = NrqTest::ConnectionSuite::pattern(size, 23);
        QByteArray output;
        QVERIFY(boto({QStringLiteral("put"), endpoint(), m_bucket, objectKey, file(QStringLiteral("to-send"), data),
                      QString::number(multipart ? PartSize : 0),
                      QStringLiteral("{\"nr-realsize\": \"%1\", \"nr-unix-permissons\": \"384\"}").arg(size)},
                     &output));

        auto ours = connection(signature);
        QVERIFY(ours);
        try {
            const QString folder = QStringLiteral("/boto/") + signature + QLatin1Char('/');
            const QJsonArray all = NrqTest::ConnectionSuite::listAll(*ours, m_bucket, folder, QString(), 1000);
            QVERIFY(NrqTest::ConnectionSuite::names(all).contains(QLatin1Char('/') + objectKey));
            for (const QJsonValue& entry : all)
                if (entry.toObject().value(QStringLiteral("Name")).toString() == QLatin1Char('/') + objectKey)
                    QCOMPARE(qint64(entry.toObject().value(QStringLiteral("Size")).toDouble()), size);

            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QVariantMap metadata;
            ours->download(m_bucket, QLatin1Char('/') + objectKey, buffer, metadata, QUuid());
            QCOMPARE(buffer.data(), data);
            QCOMPARE(metadata.value(CloudFileMetaData::RealSize).toString(), QString::number(size));
            QCOMPARE(metadata.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("384"));
            if (size > 1) {
                const QByteArray tail =
                    ours->download(m_bucket, QLatin1Char('/') + objectKey, size - 2, 1, metadata, QUuid());
                QCOMPARE(tail, data.right(2));
            }
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestS3Interop)
#include "tst_s3interop.moc"
