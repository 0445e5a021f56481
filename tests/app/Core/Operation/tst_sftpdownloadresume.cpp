// test-peers: sftp
//
// A download from the sftp peer through a fault relay whose connection is cut in the
// middle of the file: SFTP names no version of what a cut read sent, so the rest read
// after the cut may be of another file. The download then reads the file again in parts
// of the version the server tells, and the destination is one version whole: the one
// listed where nothing changed, the new one where the file was replaced while the rest
// was asked for, never the first bytes of one and the rest of the other.

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/eventrecord.h"

#include "Config/globalconfig.h"
#include "Operation/Engine/operationmanager.h"

#include "containertestsupport.h"
#include "faultrelay.h"
#include "peers.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

constexpr qint64 KiB = 1024;
// One part as listed: it comes in one request.
constexpr qint64 FileSize = 900 * KiB + 17;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SftpDownloadResumeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_SFTP(peer);
        m_peer = peer;
        QVERIFY(m_certs.isValid() && m_folder.isValid());
        NRQ::Skovel::Core::Settings::SettingsManager::instance();
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(50);
        m_storage = NrqTestPeers::uniqueName(QStringLiteral("resume"));
        QVERIFY(QDir(m_peer.root).mkpath(m_storage));
        // The server runs as the test user, who must own the folder.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {m_peer.user + QLatin1Char(':') + m_peer.user, storagePath()}),
                 0);
    }

    void init() { QVERIFY(m_relay.start(m_peer.port)); }

    void cleanup()
    {
        m_relay.releaseHold();
        m_relay.stop();
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void cleanupTestCase()
    {
        QDir(storagePath()).removeRecursively();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    void cutReadIsReadAgainAsOneVersion_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("unchanged") << false;
        QTest::newRow("replaced by one of the same size while the rest is asked for") << true;
    }

    void cutReadIsReadAgainAsOneVersion()
    {
        QFETCH(bool, replaced);
        const QByteArray listed = NrqStreamTest::randomData(int(FileSize), replaced ? 71 : 72);
        const QByteArray replacement = NrqStreamTest::randomData(int(FileSize), 73);
        const QString name = QStringLiteral("file-%1.bin").arg(replaced);
        QVERIFY(writeStored(name, listed));
        const QString destination = m_folder.path() + QStringLiteral("/%1/%2").arg(replaced).arg(name);
        QVERIFY(QDir().mkpath(QFileInfo(destination).path()));
        // One attempt per request: the cut read's rest is asked for by the download itself.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        m_relay.cutOnceThenHold(300 * KiB);

        auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), QLatin1Char('/') + name, destination,
                                                   listed.size(), QJsonObject{{"Name", name}});
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        operation->startOperation();
        QVERIFY2(QTest::qWaitFor([&] { return m_relay.holdReached(); }, 120000),
                 qPrintable(QStringLiteral("cuts: %1").arg(m_relay.cuts())));
        QCOMPARE(m_relay.cuts(), 1);
        // The modification time is part of the version the server tells: a new second.
        if (replaced)
            QVERIFY(writeStored(name, replacement, QDateTime::currentDateTimeUtc().addSecs(5)));
        m_relay.releaseHold();
        QVERIFY(!events.isEmpty() || events.wait(120000));
        const QJsonObject record = events.first().first().toJsonObject();
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        const QByteArray got = fileBytes(destination);
        QCOMPARE(got.size(), listed.size());
        QVERIFY2(got == (replaced ? replacement : listed),
                 got.left(64 * KiB) == listed.left(64 * KiB) ? "it begins as the listed file and goes on as another"
                                                             : "it is neither version");
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

private:
    QString storagePath() const { return m_peer.root + QLatin1Char('/') + m_storage; }

    // Through the relay, trusted by the server's host key under the relay's address.
    QVariantMap account()
    {
        const QString knownHosts = m_certs.filePath(QStringLiteral("known_hosts"));
        QFile file(knownHosts);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("[127.0.0.1]:%1 ").arg(m_relay.port()).toUtf8() + m_peer.hostKey(QStringLiteral("ed25519"))
                   + '\n');
        file.close();
        return {{QStringLiteral("CloudType"), QStringLiteral("Sftp")},
                {QStringLiteral("CloudId"), QStringLiteral("{2b6f0d4e-8a31-4c57-9e0f-3d1a7c5b9e42}")},
                {QStringLiteral("Address"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("Port"), m_relay.port()},
                {QStringLiteral("User"), m_peer.user},
                {QStringLiteral("Password"), m_peer.password},
                {QStringLiteral("Path"), storagePath()},
                {QStringLiteral("KnownHostsFile"), knownHosts},
                {QStringLiteral("TemporaryPath"), m_certs.path()},
                {QStringLiteral("ContainerName"), QString()},
                {QStringLiteral("Name"), QStringLiteral("sftp account")}};
    }

    // Written in place on the server's disk (the test runs where the peer does).
    bool writeStored(const QString& name, const QByteArray& content, const QDateTime& time = QDateTime())
    {
        QFile file(storagePath() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadWrite) || !file.resize(0) || file.write(content) != content.size())
            return false;
        if (time.isValid() && !file.setFileTime(time, QFileDevice::FileModificationTime))
            return false;
        file.close();
        return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                   | QFileDevice::ReadGroup);
    }

    NrqTestPeers::SftpPeer m_peer;
    QString m_storage;
    QTemporaryDir m_certs;
    QTemporaryDir m_folder;
    NrqTest::FaultRelay m_relay;
};

SKOVEL_TEST_MAIN(SftpDownloadResumeTest)
#include "tst_sftpdownloadresume.moc"
