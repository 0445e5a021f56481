// test-peers: swift
// Files beside a destination: put in place by one rename, gone when not, and removed by the
// next start when the process that made them was killed in the middle of a local copy or
// of a download (the kill waits for the copy's or the download's own state, never a time).

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Operation/simplecopyoperation.h"
#include "Core/Streams/placementfile.h"
#include "Core/apppaths.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"
#include "peers.h"
#include "skoveltest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using NRQ::Skovel::Core::Streams::PlacementFile;
namespace Config = NRQ::Cloud::Config;

namespace {

QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& bucket)
{
    return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{7c4e28ba-2fa1-11d2-883f-0016d3cca427}")},
            {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket},
            {QStringLiteral("Name"), QStringLiteral("swift account")}};
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The files beside the destination that are not the destination.
QStringList placements(const QString& destination)
{
    QStringList found = entries(QFileInfo(destination).path());
    found.removeAll(QFileInfo(destination).fileName());
    return found;
}

qint64 largestPlacement(const QString& destination)
{
    qint64 size = -1;
    for (const QString& name : placements(destination))
        size = qMax(size, QFileInfo(QFileInfo(destination).path() + QLatin1Char('/') + name).size());
    return size;
}

// Roles of the child:
//   "copy <source> <target>": a local copy that says "copying" after its first chunk and
//     then waits to be killed;
//   "download <bucket> <key> <destination> <size>": a slow download, killed by the parent
//     once bytes arrived beside the destination;
//   "start": what the application does first when it starts.
int childMain(const QString& role)
{
    using namespace NRQ::Skovel::Core::Operation;
    const QStringList arguments = QCoreApplication::arguments();
    if (role == QLatin1String("start")) {
        NRQ::Skovel::Core::StartUp::beforeWindow();
        return 0;
    }
    if (role == QLatin1String("copy") && arguments.size() >= 3) {
        SimpleCopyOperation::setChunkHook([](SimpleCopyOperation*, qint64) {
            std::printf("copying\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
        auto* operation = new SimpleCopyOperation(arguments.at(1), arguments.at(2), QUuid::createUuid(), 0,
                                                  QFileInfo(arguments.at(1)).path());
        operation->setGlobalId(QUuid::createUuid());
        operation->startOperation();
        return QCoreApplication::exec();
    }
    if (role == QLatin1String("download") && arguments.size() >= 5) {
        NrqTestPeers::S3Peer peer;
        QString error;
        if (!NrqTestPeers::s3(&peer, &error))
            return 4;
        NRQ::Cloud::OperationManager::setThreadCount(2);
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(128 * 1024);
        auto* operation =
            new RestoreFileOperation(s3Account(peer, arguments.at(1)), QUuid::createUuid(), arguments.at(2),
                                     arguments.at(3), arguments.at(4).toLongLong(), QJsonObject{{"Name", arguments.at(2)}});
        operation->setGlobalId(QUuid::createUuid());
        operation->startOperation();
        return QCoreApplication::exec();
    }
    return 2;
}

} // namespace

class PlacementFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
    }

    void putInPlaceReplacesTheDestination()
    {
        const QString destination = m_folder.path() + QStringLiteral("/placed/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old"));
        {
            PlacementFile file(destination);
            QVERIFY(file.open());
            QVERIFY(QFileInfo(file.fileName()).fileName().startsWith(QStringLiteral(".file.txt")));
            QCOMPARE(QFileInfo(file.fileName()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());
            QCOMPARE(file.write("new"), qint64(3));
            QCOMPARE(fileBytes(destination), QByteArray("old"));
            QString error;
            QVERIFY(file.putInPlace(&error));
        }
        QCOMPARE(fileBytes(destination), QByteArray("new"));
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("file.txt")});
    }

    void notPlacedLeavesNothing()
    {
        const QString destination = m_folder.path() + QStringLiteral("/dropped/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old"));
        {
            PlacementFile file(destination);
            QVERIFY(file.open());
            QCOMPARE(file.write("half"), qint64(4));
        }
        QCOMPARE(fileBytes(destination), QByteArray("old"));
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("file.txt")});
    }

    void missingFolderFailsWithTheReason()
    {
        PlacementFile file(m_folder.path() + QStringLiteral("/no/such/folder/file.txt"));
        QVERIFY(!file.open());
        QVERIFY(file.errorString().contains(QStringLiteral("No such file"), Qt::CaseInsensitive));
    }

    void cleaningSparesFilesOfARunningProcess()
    {
        const QString destination = m_folder.path() + QStringLiteral("/live/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        PlacementFile file(destination);
        QVERIFY(file.open());
        PlacementFile::removeLeftovers(NRQ::Skovel::Core::AppPaths().temporaryFilesPath());
        QVERIFY(QFileInfo::exists(file.fileName()));
    }

    void killedCopyLeavesNothingAfterTheNextStart()
    {
        const QString source = m_folder.path() + QStringLiteral("/killed-copy/source.bin");
        const QString destination = m_folder.path() + QStringLiteral("/killed-copy/to/target.bin");
        QDir().mkpath(QFileInfo(destination).path());
        // Several chunks, so that the copy is cut off after its first one.
        QVERIFY(writeFile(source, QByteArray(24 * 1024 * 1024, 'x')));
        QVERIFY(writeFile(destination, "old content"));

        QProcess child;
        startChild(child, QStringLiteral("copy"), {source, destination});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("copying")
                                     || child.state() == QProcess::NotRunning,
                                 120000);
        QCOMPARE(child.state(), QProcess::Running);
        QVERIFY(largestPlacement(destination) > 0);
        killChild(child);
        QCOMPARE(placements(destination).size(), 1);

        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("target.bin")});
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
    }

    void killedDownloadLeavesNothingAfterTheNextStart()
    {
        NRQ_REQUIRE_S3(peer);
        NRQ::Cloud::OperationManager::setThreadCount(2);
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-placement"));
        const QVariantMap account = s3Account(peer, bucket);
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), bucket}}));
        // Two ranged parts, both written into the one file beside the destination.
        const QByteArray content(21 * 1024 * 1024, 'd');
        const QString key = QStringLiteral("/killed.bin");
        QVERIFY(store(account, key, content));
        const QString destination = m_folder.path() + QStringLiteral("/killed-download/target.bin");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));

        QProcess child;
        startChild(child, QStringLiteral("download"), {bucket, key, destination, QString::number(content.size())});
        QTRY_VERIFY_WITH_TIMEOUT(largestPlacement(destination) > 0 || child.state() == QProcess::NotRunning, 120000);
        QCOMPARE(child.state(), QProcess::Running);
        killChild(child);
        QCOMPARE(placements(destination).size(), 1);

        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("target.bin")});
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        // Nothing of the run is left in the temporary-files folder either.
        QCOMPARE(entries(NRQ::Skovel::Core::AppPaths().temporaryFilesPath()), QStringList());
    }

private:
    static void startChild(QProcess& child, const QString& role, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), role);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForStarted(30000));
    }

    // SIGKILL: nothing of the child's own clean-up runs.
    static void killChild(QProcess& child)
    {
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    static bool store(const QVariantMap& config, const QString& key, const QByteArray& content)
    {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        const auto upload = NRQ::Cloud::OperationManager::instance().uploadAuto(config, key, {}, &buffer);
        if (!upload)
            return false;
        QSignalSpy finished(upload.data(), &NRQ::Cloud::IOperation::finished);
        upload->exec();
        const bool done = finished.wait(120000) && upload->isComplite() && !upload->isError();
        upload->remove();
        return done;
    }

    QTemporaryDir m_folder;
};

SKOVEL_TEST_MAIN_WITH_CHILD(PlacementFileTest, childMain)
#include "tst_placementfile.moc"
