// test-peers: swift
// test-labels: slow
//
// Large-object uploads into a Swift account (tempauth) through the application's real path
// whose completion Swift stored although the application never learned it. One in a child
// process, killed by SIGKILL right after Swift stored the object's manifest and before the
// resume record could go: the next start offers the upload, the user declines, and the
// abort that follows leaves the stored object whole. One whose manifest reply a proxy
// swallows after Swift stored it: the upload ends as an error and is aborted at once, and
// the object stays whole all the same.

#include "crashtestsupport.h"
#include "requestrelay.h"

#include "Foundation/Exception/exception.h"
#include "Swift/cloudopenstack.h"

using namespace CrashTest;

namespace {

const QString NativeSwiftId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d11}");
const QString ProxiedSwiftId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d12}");

// Dies as soon as the provider has stored the completed object.
class KilledAfterEnd : public CountingConnection
{
public:
    using CountingConnection::CountingConnection;

    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new KilledAfterEnd(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }

    QJsonObject endMultipartUpload(const QString& c, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override
    {
        CountingConnection::endMultipartUpload(c, path, uploadId, parts);
        std::raise(SIGKILL);
        return QJsonObject();
    }
};

// Role "upload" with "<file> <account file> <target path> <unused>": uploads the file.
int killedAfterEndMain(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("upload") || arguments.size() < 4)
        return 2;
    QFile accountFile(arguments.at(2));
    if (!accountFile.open(QIODevice::ReadOnly))
        return 3;
    const QVariantMap account = QJsonDocument::fromJson(accountFile.readAll()).object().toVariantMap();
    NRQ::Cloud::OperationManager::setConnectionFactory(&KilledAfterEnd::factory);
    useChunks();
    // As a window has them: an abort of its own reaches the account.
    NRQ::Skovel::Core::AccountManager::instance()->load();
    const QString file = arguments.at(1);
    submit(0, QFileInfo(file).path(), arguments.at(3), {file}, account);
    const pid_t parent = getppid();
    QTimer orphanCheck;
    QObject::connect(&orphanCheck, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::exit(4);
    });
    orphanCheck.start(1000);
    return QCoreApplication::exec();
}

// The account of the Swift peer, or of the proxy in front of it when a port is given.
QVariantMap nativeSwiftAccount(const NrqTestPeers::SwiftPeer& peer, const QString& container, quint16 proxyPort = 0)
{
    using namespace NRQ::Cloud;
    QUrl auth(peer.authUrl);
    if (proxyPort != 0)
        auth.setPort(proxyPort);
    return {{Config::CloudType, TypeName::Openstack},
            {Config::CloudId, proxyPort != 0 ? ProxiedSwiftId : NativeSwiftId},
            {QStringLiteral("Name"), QStringLiteral("Swift")},
            {Config::Endpoint, auth.toString()},
            {Config::UseSsl, false},
            {Config::OpenStack::Username, peer.user},
            {Config::OpenStack::ApiKey, peer.key},
            {QStringLiteral("ContainerName"), container}};
}

} // namespace

class CompletedSwiftUploadTest : public Fixture
{
    Q_OBJECT

private:
    NrqTestPeers::SwiftPeer m_native;

    // The object as a download of it reads, as its SHA-256; what failed when it cannot be read.
    QString storedSha256(const QString& key) const
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(m_accounts.value("swift")));
        if (!connection)
            return QStringLiteral("no connection");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVariantMap metadata;
        try {
            connection->download(m_bucket, QLatin1Char('/') + key, buffer, metadata, QUuid());
        } catch (const NRQ::Exception::Base& error) {
            return QStringLiteral("not read: ") + error.message();
        }
        return sha256(buffer.data());
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_SWIFT(swift);
        m_native = swift;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-completed"));
        NRQ::Cloud::OperationManager::setConnectionFactory(&CountingConnection::factory);
        useChunks();
        m_accounts.insert("swift", nativeSwiftAccount(m_native, m_bucket));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(m_accounts.value("swift")));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudOpenStack&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("Name"), m_bucket}}));
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(m_accounts.value("swift")))));
        QVERIFY(OperationManager::instance());
    }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void declinedAfterCompletionKeepsTheObject()
    {
        const QString file = m_source + QStringLiteral("/parts.big");
        const QByteArray content = randomBytes((Parts - 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);

        QProcess child;
        QVERIFY(startChild(child, QStringLiteral("upload"), QStringLiteral("swift"), file, 0));
        QVERIFY(child.waitForFinished(180000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Stored, and the resume record outlived it.
        QCOMPARE(storedSha256(key), sha256(content));
        QVERIFY(!writtenAheadId(file).isEmpty());

        // The next start offers it; the user declines.
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QCOMPARE(offered.size(), 1);
        EventManager::instance().abandonResumeData(offered);
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QTRY_VERIFY_WITH_TIMEOUT(keptAborts().isEmpty(), 60000);
        QVERIFY(EventManager::instance().errors().isEmpty());

        QCOMPARE(storedSha256(key), sha256(content));
    }

    void lostManifestReplyKeepsTheObject()
    {
        NrqTest::RequestRelay proxy;
        QVERIFY(proxy.start(m_native.port));
        proxy.closeAfterEachReply();
        proxy.setRule([](const QByteArray& method, const QByteArray& target) {
            return method == "PUT" && target.contains("multipart-manifest=put") ? NrqTest::RequestRelay::SwallowReply
                                                                                : NrqTest::RequestRelay::Forward;
        });
        const QVariantMap account = nativeSwiftAccount(m_native, m_bucket, proxy.port());
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(account))));
        // The swallowed reply is not waited for again and again.
        NRQ::Core::GlobalConfig::instance().setRetryCount(0);

        const QString file = m_source + QStringLiteral("/parts.big");
        const QByteArray content = randomBytes((Parts - 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);
        submit(0, m_source, m_bucket + QStringLiteral("/case%1/").arg(m_case), {file}, account);
        QVERIFY(waitForRecords(1));
        QVERIFY(proxy.swallowed() >= 1);

        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QTRY_VERIFY_WITH_TIMEOUT(keptAborts().isEmpty(), 60000);
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        QCOMPARE(storedSha256(key), sha256(content));
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(CompletedSwiftUploadTest, killedAfterEndMain)
#include "tst_completedswiftupload.moc"
