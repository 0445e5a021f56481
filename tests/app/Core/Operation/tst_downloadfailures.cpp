// test-peers: swift
//
// Downloads that fail on the local side or on the data: a full disk (a small tmpfs), a
// read-only destination folder (the tmpfs mounted read-only), a destination folder
// removed while the object is being fetched, and a container whose password is wrong.
// Each is recorded with its own message that names the destination and the cause; the
// old file stays as it was and nothing is left beside it.

#include "Core/Operation/restorefileoperation.h"
#include "Core/apppaths.h"
#include "Core/Settings/settingsmanager.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Utility/bandwidth.h"
#include "S3/cloudamazons3like.h"

#include "containertestsupport.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
using namespace UploadTest;

namespace {

const QString AccountId = QStringLiteral("{3c9d2e41-8b5a-4f6c-a7d8-1e2f3a4b5c66}");

QStringList partFiles()
{
    return QDir(NRQ::Skovel::Core::AppPaths().temporaryFilesPath()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class DownloadFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-dlfail"));
        m_account = s3Account(peer, m_bucket, AccountId);
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_account));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
        // The small file system the destination is on.
        QVERIFY2(::geteuid() == 0, "a tmpfs for the full disk needs root");
        m_mount = m_root.path() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(m_mount));
    }

    void cleanup()
    {
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(0);
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void failureNamesTheFileAndTheCause_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        // The system's own words, as the failing call gave them.
        QTest::newRow("full disk") << "full" << "No space left on device";
        QTest::newRow("read-only folder") << "read-only" << "Read-only file system";
        QTest::newRow("folder removed during the download") << "removed" << "No such file or directory";
        QTest::newRow("wrong container password") << "password" << "password";
    }

    void failureNamesTheFileAndTheCause()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=4m") == 0);
        const QString folder = m_mount + QStringLiteral("/into");
        const QString destination = folder + QStringLiteral("/file.bin");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(destination, "old content"));

        QByteArray content = randomBytes(kind == QLatin1String("full") ? 6 * 1024 * 1024 : 3 * 1024 * 1024);
        if (kind == QLatin1String("password"))
            content = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, "not the set one", true);
        const QString key = QStringLiteral("/%1.bin").arg(kind);
        QVERIFY(store(key, content));
        if (kind == QLatin1String("read-only"))
            QVERIFY(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                            "size=4m")
                    == 0);
        if (kind == QLatin1String("removed"))
            NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(256 * 1024);

        auto* operation = new RestoreFileOperation(m_account, QUuid::createUuid(), key, destination, content.size(),
                                                   QJsonObject{{"Name", key}});
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        operation->startOperation();
        if (kind == QLatin1String("removed")) {
            // The object is on its way: a part file, or a file beside the destination.
            QTRY_VERIFY_WITH_TIMEOUT(!partFiles().isEmpty() || QDir(folder).entryList(QDir::Files | QDir::Hidden).size() > 1,
                                     60000);
            QVERIFY(QDir(folder).removeRecursively());
            NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(0);
        }
        QVERIFY(events.wait(120000) || !events.isEmpty());
        const QJsonObject record = events.first().first().toJsonObject();
        const QString message = record.value(EventRecord::Message).toString();
        qInfo("%s", qPrintable(message));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY2(message.contains(destination), qPrintable(message));
        QVERIFY2(message.contains(cause, Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
        if (kind != QLatin1String("removed")) {
            QCOMPARE(fileBytes(destination), QByteArray("old content"));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file.bin")});
        }
        QTRY_VERIFY_WITH_TIMEOUT(partFiles().isEmpty(), 30000);
    }

private:
    bool store(const QString& key, const QByteArray& content)
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_account));
        return connection && !connection->upload(m_bucket, key, QVariantMap(), content, QUuid()).isEmpty();
    }

    QTemporaryDir m_root;
    QVariantMap m_account;
    QString m_bucket;
    QString m_mount;
};

SKOVEL_TEST_MAIN(DownloadFailuresTest)
#include "tst_downloadfailures.moc"
