// test-peers: swift
//
// Downloads that fail on the local side or on the data: a full disk (a small tmpfs), a
// read-only destination folder (the tmpfs mounted read-only), a destination folder
// removed while the object is being fetched (its first part written, its second held),
// and a container whose password is wrong. Each is recorded with its own message that
// names the destination and the cause; the old file stays as it was, and the file made
// beside it is gone by the time the download ends, and so is its line in the record.

#include "Core/Operation/restorefileoperation.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/placementfile.h"
#include "Core/apppaths.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Operation/Engine/operationmanager.h"

#include "containertestsupport.h"
#include "heldpartconnection.h"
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
// Two ranged parts at least.
constexpr qint64 TwoParts = 21 * 1024 * 1024;

// The files the download makes beside the destination.
QStringList placements(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".file.bin") + NRQ::Skovel::Core::Streams::PlacementFile::NameMarker
                                   + QLatin1Char('*')},
                                  QDir::Files | QDir::Hidden);
}

// The lines of this process's record of files made beside destinations.
QList<QByteArray> recordLines()
{
    QFile record(QDir::cleanPath(NRQ::Skovel::Core::AppPaths().temporaryFilesPath() + QStringLiteral("/../placements"))
                 + QStringLiteral("/placements-%1.list").arg(::getpid()));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = record.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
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
        QVERIFY(makeBucket(m_account));
        // The small file system the destination is on.
        QVERIFY2(::geteuid() == 0, "a tmpfs for the full disk needs root");
        m_mount = m_root.path() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(m_mount));
        NRQ::Cloud::OperationManager::setThreadCount(2);
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldPartConnection::factory);
    }

    void cleanup()
    {
        HeldPartConnection::release();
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
        // The folder removed holds two parts' worth; the full disk not even the object.
        const char* size = kind == QLatin1String("removed") ? "size=32m" : "size=4m";
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, size) == 0);
        const QString folder = m_mount + QStringLiteral("/into");
        const QString destination = folder + QStringLiteral("/file.bin");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(destination, "old content"));

        QByteArray content = randomBytes(kind == QLatin1String("full")      ? 6 * 1024 * 1024
                                         : kind == QLatin1String("removed") ? TwoParts
                                                                            : 3 * 1024 * 1024);
        if (kind == QLatin1String("password"))
            content = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, "not the set one", true);
        const QString key = QStringLiteral("/%1.bin").arg(kind);
        QVERIFY(store(key, content));
        if (kind == QLatin1String("read-only"))
            QVERIFY(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                            "size=4m")
                    == 0);
        if (kind == QLatin1String("removed"))
            HeldPartConnection::arm();

        auto* operation = new RestoreFileOperation(m_account, QUuid::createUuid(), key, destination, content.size(),
                                                   QJsonObject{{"Name", key}});
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        // What is beside the destination when the download says it has ended, before the
        // operation (and with it the file) goes.
        // Written on the operation's thread, which may outlive a failed wait of this case.
        const auto leftAtTheEnd = std::make_shared<QStringList>(QStringList{QStringLiteral("<not ended>")});
        connect(operation, &RestoreFileOperation::finished, this,
                [leftAtTheEnd, folder] { *leftAtTheEnd = placements(folder); }, Qt::DirectConnection);
        operation->startOperation();
        if (kind == QLatin1String("removed")) {
            // The first part is in the file beside the destination, the others held.
            QTRY_VERIFY2_WITH_TIMEOUT(HeldPartConnection::written() == 1 && HeldPartConnection::held() >= 1,
                                      qPrintable(QStringLiteral("first parts written %1, later parts held %2")
                                                     .arg(HeldPartConnection::written())
                                                     .arg(HeldPartConnection::held())),
                                      120000);
            const QStringList made = placements(folder);
            QCOMPARE(made.size(), 1);
            QVERIFY(HeldPartConnection::firstPartBytes() > 0);
            QCOMPARE(QFileInfo(folder + QLatin1Char('/') + made.first()).size(), HeldPartConnection::firstPartBytes());
            QCOMPARE(recordLines().size(), 1);
            QVERIFY(QDir(folder).removeRecursively());
            HeldPartConnection::release();
        }
        QVERIFY(events.wait(120000) || !events.isEmpty());
        const QJsonObject record = events.first().first().toJsonObject();
        const QString message = record.value(EventRecord::Message).toString();
        qInfo("%s", qPrintable(message));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY2(message.contains(destination), qPrintable(message));
        QVERIFY2(message.contains(cause, Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
        QCOMPARE(*leftAtTheEnd, QStringList());
        if (kind != QLatin1String("removed")) {
            QCOMPARE(fileBytes(destination), QByteArray("old content"));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file.bin")});
        } else {
            QVERIFY(!QFileInfo::exists(folder));
        }
        // The operation is gone with the record sent: nothing of it is listed any more.
        QCOMPARE(recordLines(), QList<QByteArray>());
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
