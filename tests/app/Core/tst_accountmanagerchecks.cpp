// test-peers: swift moto
// The account checks against real storage: Swift's s3api (S3 Compatible accounts with
// signatures V2 and V4) and moto (Amazon S3): success, a wrong secret, the default-path
// table; a server that drops or stalls the connection; and a server behind a TLS relay
// with a self-signed certificate: code 5, the trust question declined and accepted, the
// store appended, the test passing afterwards and in a new process without a question.

#include "Config/globalconfig.h"
#include "Core/accountmanager.h"
#include "Core/Operation/Cloud/cloudcall.h"
#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"

#include "../../nrqCloud/Foundation/Connection/connectionfixtures.h"
#include "peers.h"
#include "skoveltest.h"
#include "tlsfixture.h"
#include "tlsrelay.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::Operation::Cloud::CloudCall;
using NRQ::Skovel::Core::Operation::Cloud::CloudOperation;
using NRQ::Skovel::Core::Ssl::SslCertificateManager;

namespace {

QVariantMap swiftConfig(const QString& signature, const QString& endpoint = QString(),
                        const QString& secret = QString())
{
    const QString host = qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT");
    return QVariantMap{{"Name", "Swift"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", "S3Compatible"},
                       {"Endpoint", endpoint.isEmpty() ? QStringLiteral("http://") + host : endpoint},
                       {"UseSsl", endpoint.startsWith(QLatin1String("https"))},
                       {"Signature", signature},
                       {"Region", qEnvironmentVariable("NRQ_PEER_S3_REGION")},
                       {"AccessKey", qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY")},
                       {"SecretKey", secret.isEmpty() ? qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY") : secret}};
}

QVariantMap motoConfig()
{
    return QVariantMap{{"Name", "Amazon"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", "AmazonS3"},
                       {"Endpoint", "http://localhost"},
                       {"UseSsl", false},
                       {"Signature", "V4"},
                       {"Region", "eu-central-1"},
                       {"AccessKey", "AKIAIOSFODNN7EXAMPLE"},
                       {"SecretKey", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}};
}

QVariantMap configNamed(const QString& name)
{
    if (name == QLatin1String("moto"))
        return motoConfig();
    return swiftConfig(name == QLatin1String("swift V2") ? QStringLiteral("V2") : QStringLiteral("V4"));
}

bool createBucket(const QVariantMap& config, const QString& name)
{
    try {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        return cloud && cloud->createContainers(QJsonObject{{"name", name}, {"region", config.value("Region").toString()}});
    } catch (const std::exception& e) {
        qWarning() << "bucket not made:" << e.what();
        return false;
    }
}

AccountManager& store()
{
    return *AccountManager::instance();
}

void useApplicationConfiguration()
{
    NRQ::Skovel::Core::StartUp::configureLibraries();
    SslCertificateManager::instance().init();
    GlobalConfig::instance().setRetryCount(1);
    GlobalConfig::instance().setRetryTimeout(10);
}

} // namespace

// A new process on the same home: the certificate the user trusted is accepted unasked.
int childMain(const QString& role)
{
    if (role != QLatin1String("connect-unasked") || QCoreApplication::arguments().size() < 2)
        return 2;
    useApplicationConfiguration();
    bool asked = false;
    SslCertificateManager::setQuestion([&asked](const QSslCertificate&, const QString&) {
        asked = true;
        return false;
    });
    QString error;
    const int code = store().testConnection(swiftConfig("V4", QCoreApplication::arguments().at(1)), error);
    if (code != 0)
        qWarning() << "code" << code << error;
    return code == 0 && !asked ? 0 : 1;
}

class TestAccountManagerChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(s3);
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(s3)
        Q_UNUSED(moto)
        useApplicationConfiguration();
        m_swiftBucket = NrqTestPeers::uniqueName(QStringLiteral("skv"));
        m_motoBucket = NrqTestPeers::uniqueName(QStringLiteral("skv"));
        QVERIFY(createBucket(swiftConfig("V4"), m_swiftBucket));
        QVERIFY(createBucket(motoConfig(), m_motoBucket));
    }

    void init() { GlobalConfig::instance().setTimeout(60); }

    void connection_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("swift V2") << "swift V2";
        QTest::newRow("swift V4") << "swift V4";
        QTest::newRow("moto") << "moto";
    }

    void connection()
    {
        QFETCH(QString, account);
        QString error = QStringLiteral("untouched");
        QCOMPARE(store().testConnection(configNamed(account), error), 0);
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(store().checkConnection(configNamed(account), error));
        // The plain secret does not outlive the check.
        QVERIFY(store().testSettings().isEmpty());
    }

    // moto does not check signatures, so a wrong secret is seen on Swift only.
    void wrongSecret_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::newRow("V2") << "V2";
        QTest::newRow("V4") << "V4";
    }

    void wrongSecret()
    {
        QFETCH(QString, signature);
        QString error;
        const QVariantMap config = swiftConfig(signature, QString(), QStringLiteral("not-the-secret"));
        ConnectionFixtures::LogCapture log;
        QCOMPARE(store().testConnection(config, error), 1);
        for (const QString& line : log.all())
            QVERIFY2(!line.contains(QStringLiteral("not-the-secret")), qPrintable(line));
        QVERIFY(!error.isEmpty());
        QVERIFY(!store().checkConnection(config, error));
        QVERIFY(store().testSettings().isEmpty());
    }

    void defaultPath_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");

        for (const QString account : {"swift V4", "moto"}) {
            const auto row = [&account](const char* name, const QString& path, bool found) {
                QTest::addRow("%s: %s", qPrintable(account), name) << account << path << found;
            };
            row("bucket", "BUCKET", true);
            row("bucket and slash", "BUCKET/", true);
            row("folders nobody made", "BUCKET/a/b/", true);
            row("missing bucket", "skv-no-such-bucket-here/a/", false);
            row("empty", "", false);
            row("leading slash", "/BUCKET/", false);
        }
    }

    void defaultPath()
    {
        QFETCH(QString, account);
        QFETCH(QString, path);
        QFETCH(bool, found);
        path.replace(QStringLiteral("BUCKET"), account == QLatin1String("moto") ? m_motoBucket : m_swiftBucket);
        QCOMPARE(store().checkDefaultPath(configNamed(account), path), found);
        QVERIFY(store().testSettings().isEmpty());
    }

    void droppingServer()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, &server, [&server]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        const QVariantMap config = swiftConfig("V4", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        QString error;
        QCOMPARE(store().testConnection(config, error), 1);
        QVERIFY(!error.isEmpty());
        QCOMPARE(callFinishes(config, 30000), 1);
    }

    // A server that takes the connection and never answers: the wait ends at the network
    // time-out with code 1; the call itself still ends once.
    void stallingServer()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> held;
        connect(&server, &QTcpServer::newConnection, &server, [&]() {
            while (QTcpSocket* socket = server.nextPendingConnection())
                held.append(socket);
        });
        GlobalConfig::instance().setTimeout(2);
        const QVariantMap config = swiftConfig("V4", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        QElapsedTimer clock;
        clock.start();
        QString error;
        QCOMPARE(store().testConnection(config, error), 1);
        // Far below the default minute: the two-second time-out ended it.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!error.isEmpty());
        QCOMPARE(callFinishes(config, 60000), 1);
    }

    void certificateTrust()
    {
        NrqTest::TlsFixture tls;
        QVERIFY2(tls.create(), qPrintable(tls.errorString()));
        NrqTest::TlsRelay relay;
        QVERIFY(relay.start(tls.selfSigned().certificate, tls.selfSigned().key,
                            quint16(qEnvironmentVariableIntValue("NRQ_PEER_SWIFT_PORT"))));
        const QVariantMap config = swiftConfig("V4", relay.url());
        const QString storePath = GlobalConfig::instance().sslTrustedSertificate();
        QFile::remove(storePath);

        QString error;
        QCOMPARE(store().testConnection(config, error), 5);
        QVERIFY(!error.isEmpty());

        int asked = 0;
        SslCertificateManager::setQuestion([&asked](const QSslCertificate&, const QString&) {
            ++asked;
            return false;
        });
        QVERIFY(!store().checkConnection(config, error));
        QCOMPARE(asked, 1);
        QVERIFY(!QFileInfo::exists(storePath));
        QCOMPARE(store().testConnection(config, error), 5);

        QString askedAddress;
        SslCertificateManager::setQuestion([&](const QSslCertificate& certificate, const QString& address) {
            ++asked;
            askedAddress = address;
            return certificate.toPem() == QSslCertificate(tls.selfSigned().certificatePem()).toPem();
        });
        QVERIFY2(store().checkConnection(config, error), qPrintable(error));
        QCOMPARE(asked, 2);
        QCOMPARE(askedAddress, relay.url());
        QFile trusted(storePath);
        QVERIFY(trusted.open(QIODevice::ReadOnly));
        QVERIFY(trusted.readAll().contains(tls.selfSigned().certificatePem().trimmed()));
        QCOMPARE(store().testConnection(config, error), 0);
        QVERIFY(store().testSettings().isEmpty());
        SslCertificateManager::setQuestion(nullptr);

        QByteArray output;
        const int code = SkovelTest::runChild(QStringLiteral("connect-unasked"), {relay.url()}, 120000, &output);
        QVERIFY2(code == 0, output.constData());
    }

private:
    // Runs one container listing through CloudCall and counts its finished() signals.
    static int callFinishes(const QVariantMap& config, int waitMs)
    {
        const auto finished = std::make_shared<std::atomic<int>>(0);
        QSharedPointer<CloudOperation> operation = CloudCall::make(config);
        connect(operation.data(), &CloudOperation::finished, [finished]() { ++*finished; });
        CloudCall::run(operation, [](CloudOperation& call) { call.containers(); }, waitMs);
        QTest::qWaitFor([finished] { return finished->load() > 0; }, waitMs);
        // Once no one holds the operation any more, nothing can finish it again.
        const QWeakPointer<CloudOperation> held = operation;
        operation.reset();
        QTest::qWaitFor([&held] { return held.isNull(); }, 60000);
        QCoreApplication::processEvents();
        return finished->load();
    }

    QString m_swiftBucket;
    QString m_motoBucket;
};

SKOVEL_TEST_MAIN_WITH_CHILD(TestAccountManagerChecks, childMain)

#include "tst_accountmanagerchecks.moc"
