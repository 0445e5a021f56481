#pragma once

// Shared by the tests of multipart uploads cut off by SIGKILL: the child process that
// uploads through the application's real path and holds its upload after some parts,
// the accounts of Swift's s3api, moto and the local folder, and the readers of what the
// providers hold (stored parts, unfinished uploads, object bytes).

#include "../../../nrqCloud/Operation/countingconnection.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/resumestore.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "progresswait.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace CrashTest {

using namespace UploadTest;
using NrqTest::CountingConnection;

inline const QString SwiftId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d01}");
inline const QString MotoId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d02}");
inline const QString FolderId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d03}");
inline const QString DeadId = QStringLiteral("{0b7e1c52-6a3f-4d8e-9c21-5f4a3b2c1d04}");
constexpr int Parts = 4;

// Lets a number of part uploads through and holds every later request of the upload
// for ever, telling on stdout what it holds: "held begin", "held part", "held end".
class GatedConnection : public CountingConnection
{
public:
    static int& limit()
    {
        static int parts = 0;
        return parts;
    }
    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new GatedConnection(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    QByteArray beginMultipartUpload(const QString& c, const QString& path, const QVariantMap& meta) override
    {
        if (limit() == 0)
            hold("begin");
        return CountingConnection::beginMultipartUpload(c, path, meta);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        admit();
        return CountingConnection::uploadMultipart(c, path, uploadId, part, data, id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        admit();
        return CountingConnection::uploadMultipart(c, path, uploadId, part, device, size, id);
    }
    QJsonObject endMultipartUpload(const QString& c, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override
    {
        hold("end");
        return CountingConnection::endMultipartUpload(c, path, uploadId, parts);
    }

private:
    static void admit()
    {
        static QMutex mutex;
        static int admitted = 0;
        {
            QMutexLocker locker(&mutex);
            if (admitted < limit()) {
                ++admitted;
                return;
            }
        }
        hold("part");
    }
    [[noreturn]] static void hold(const char* what)
    {
        std::printf("held %s\n", what);
        std::fflush(stdout);
        static QSemaphore never;
        for (;;)
            never.acquire();
    }
};

inline void useChunks()
{
    NRQ::Skovel::Core::Settings::SettingsManager::instance().setChunkSize(quint64(Chunk));
    NRQ::Cloud::Utility::ProgressReporter reporter;
    QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
    NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1, true);
}

// Role "upload <file> <account file> <target path> <parts let through>": uploads the file
// and waits to be killed.
inline int childMain(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("upload") || arguments.size() < 5)
        return 2;
    QFile accountFile(arguments.at(2));
    if (!accountFile.open(QIODevice::ReadOnly))
        return 3;
    const QVariantMap account = QJsonDocument::fromJson(accountFile.readAll()).object().toVariantMap();
    GatedConnection::limit() = arguments.at(4).toInt();
    NRQ::Cloud::OperationManager::setConnectionFactory(&GatedConnection::factory);
    useChunks();
    const QString file = arguments.at(1);
    submit(0, QFileInfo(file).path(), arguments.at(3), {file}, account);
    // Runs the upload until the parent's SIGKILL; a child whose parent is gone ends itself.
    const pid_t parent = getppid();
    QTimer orphanCheck;
    QObject::connect(&orphanCheck, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::exit(4);
    });
    orphanCheck.start(1000);
    return QCoreApplication::exec();
}

inline const char* uploadsClient()
{
    return R"(
import boto3, botocore, json, sys
endpoint, key_id, secret, region, bucket, key = sys.argv[1:7]
s3 = boto3.client('s3', endpoint_url=endpoint, aws_access_key_id=key_id, aws_secret_access_key=secret,
                  region_name=region, config=botocore.config.Config(s3={'addressing_style': 'path'},
                                                                    signature_version='s3v4'))
got = s3.list_multipart_uploads(Bucket=bucket, Prefix=key).get('Uploads', [])
print(json.dumps({'uploads': [u['UploadId'] for u in got if u['Key'] == key]}))
)";
}


/// The peers' accounts and buckets, the child that is killed, and the readers.
class Fixture : public QObject
{
protected:
    void setUpPeers()
    {
        NRQ_REQUIRE_S3(swift);
        NRQ_REQUIRE_MOTO(moto);
        m_python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        m_swiftPeer = swift;
        m_motoPeer = motoReaderPeer(moto);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-crash"));
        NRQ::Cloud::OperationManager::setConnectionFactory(&CountingConnection::factory);
        useChunks();
        m_store = m_root.path() + QStringLiteral("/store");
        QVERIFY(QDir().mkpath(m_store));
        m_accounts.insert("swift", s3Account(swift, m_bucket, SwiftId));
        m_accounts.insert("moto", motoAccount(m_bucket, MotoId));
        m_accounts.insert("folder", folderAccount(m_store, FolderId));
        m_readers.insert("swift", S3Reader(m_swiftPeer, m_python, m_bucket));
        m_readers.insert("moto", S3Reader(m_motoPeer, m_python, m_bucket));
        for (const char* kind : {"swift", "moto"}) {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
                NRQ::Cloud::Api::CloudFactory::create(m_accounts.value(kind)));
            QVERIFY(connection);
            QJsonObject bucket{{QStringLiteral("name"), m_bucket}};
            if (QLatin1String(kind) == QLatin1String("moto"))
                bucket.insert(QStringLiteral("region"), QStringLiteral("eu-central-1"));
            QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(bucket));
        }
        NRQ::Skovel::Core::AccountManager* accounts = NRQ::Skovel::Core::AccountManager::instance();
        for (const QVariantMap& account : qAsConst(m_accounts))
            QVERIFY(accounts->addAccount(
                NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(account))));
        QVERIFY(OperationManager::instance());
    }

    void startCase()
    {
        QVERIFY(EventManager::instance().clearHistory());
        CountingConnection::reset();
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
    }

    static void stopManager()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }


    /// Cuts off an upload after its first part, abandons it as how says ("declined", "row
    /// removed", "changed", "vanished") and waits until the provider lists no unfinished upload.
    void abandonAndCheck(const QString& kind, const QString& how)
    {
        const QString file = m_source + QStringLiteral("/parts.big");
        QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 10)));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);
        bool killed = false;
        QCOMPARE(killAfter(kind, file, 1, &killed).size(), 1);
        QVERIFY(killed);
        QCOMPARE(unfinishedUploads(kind, key).size(), 1);

        if (how == QLatin1String("changed"))
            QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 11)));
        else if (how == QLatin1String("vanished"))
            QVERIFY(QFile::remove(file));
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        if (how == QLatin1String("declined")) {
            QCOMPARE(offered.size(), 1);
            // What the main window does when the user declines.
            EventManager::instance().abandonAllResumeData();
        } else if (how == QLatin1String("row removed")) {
            QCOMPARE(offered.size(), 1);
            EventManager::instance().restoreInterruptedUploads();
            QueueOperationManager::instance()->removeInterruptedItem(
                QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
        } else {
            QCOMPARE(offered.size(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(unfinishedUploads(kind, key).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(keptAborts().isEmpty(), 60000);
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
        QVERIFY(EventManager::instance().errors().isEmpty());
    }

    QString targetOf(const QString& kind) const
    {
        const QString container = kind == QLatin1String("folder") ? QStringLiteral("box") : m_bucket;
        return container + QStringLiteral("/case%1/").arg(m_case);
    }

    // Starts the child, kills it once the provider holds stored parts and the child holds
    // the next request; returns the part numbers stored then.
    QList<int> killAfter(const QString& kind, const QString& file, int stored, bool* killed)
    {
        *killed = false;
        const QString accountFile = m_source + QStringLiteral("/account.json");
        if (!writeFile(accountFile, QJsonDocument(QJsonObject::fromVariantMap(m_accounts.value(kind))).toJson()))
            return {};
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("upload"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {file, accountFile, targetOf(kind), QString::number(stored)});
        if (!child.waitForStarted(10000))
            return {};
        QByteArray output;
        const QByteArray awaited = stored == 0 ? "held begin" : stored == Parts ? "held end" : "held part";
        QString uploadId;
        QList<int> parts;
        const auto ready = [&] {
            output += child.readAllStandardOutput();
            if (child.state() != QProcess::Running || !output.contains(awaited))
                return false;
            if (stored == 0)
                return true;
            uploadId = writtenAheadId(file);
            parts = uploadId.isEmpty() ? QList<int>() : storedParts(kind, file, uploadId);
            return parts.size() >= stored;
        };
        QElapsedTimer waited;
        waited.start();
        while (!ready()) {
            if (waited.elapsed() > 180000 || child.state() != QProcess::Running) {
                qWarning() << "the child never held its upload:" << output << child.readAllStandardError().right(3000);
                child.kill();
                child.waitForFinished(30000);
                return {};
            }
            child.waitForReadyRead(200);
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        *killed = child.waitForFinished(30000) && child.exitStatus() == QProcess::CrashExit;
        // What the killed process left.
        if (stored > 0) {
            if (writtenAheadId(file) != uploadId)
                return {};
            parts = storedParts(kind, file, uploadId);
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    }

    // The upload id of the file's record written ahead by the child.
    static QString writtenAheadId(const QString& file)
    {
        QFile store(NRQ::Skovel::Core::ResumeStore::filePath());
        if (!store.open(QIODevice::ReadOnly))
            return QString();
        for (const QJsonValue& value : QJsonDocument::fromJson(store.readAll()).array()) {
            if (value.toObject().value(EventRecord::Path).toString() == file)
                return value.toObject().value(EventRecord::UploadInfo).toString();
        }
        return QString();
    }

    QList<int> storedParts(const QString& kind, const QString& file, const QString& uploadId) const
    {
        QList<int> parts;
        const QString key = QStringLiteral("case%1/").arg(m_case) + QFileInfo(file).fileName();
        if (kind == QLatin1String("folder")) {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
                NRQ::Cloud::Api::CloudFactory::create(m_accounts.value(kind)));
            quint64 marker = 0;
            do {
                for (const QJsonValue& part : connection->listPartsMultipart(
                         QStringLiteral("box"), QLatin1Char('/') + key, uploadId.toUtf8(), marker))
                    parts.append(part.toObject().value(QStringLiteral("PartNumber")).toVariant().toInt());
            } while (marker != 0);
            return parts;
        }
        for (const QJsonValue& part : m_readers.value(kind).ask("parts", key, uploadId).value("parts").toArray())
            parts.append(part.toInt());
        return parts;
    }

    QString objectDigest(const QString& kind, const QString& key) const
    {
        if (kind == QLatin1String("folder"))
            return sha256(fileBytes(m_store + QLatin1Char('/') + key));
        return m_readers.value(kind).ask("sha256", key).value("sha256").toString();
    }

    QStringList unfinishedUploads(const QString& kind, const QString& key) const
    {
        const NrqTestPeers::S3Peer& peer = kind == QLatin1String("moto") ? m_motoPeer : m_swiftPeer;
        QProcess python;
        python.start(m_python, {QStringLiteral("-c"), QString::fromLatin1(uploadsClient()),
                                QStringLiteral("http://") + peer.endpoint, peer.accessKey, peer.secretKey,
                                peer.region, m_bucket, key});
        if (!python.waitForFinished(120000) || python.exitCode() != 0)
            return {QStringLiteral("listing failed: ") + QString::fromUtf8(python.readAllStandardError())};
        QStringList ids;
        for (const QJsonValue& id : QJsonDocument::fromJson(python.readAllStandardOutput()).object().value("uploads").toArray())
            ids.append(id.toString());
        return ids;
    }

    static QJsonArray keptAborts()
    {
        QFile file(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QJsonArray();
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    QTemporaryDir m_root;
    QMap<QString, QVariantMap> m_accounts;
    QMap<QString, S3Reader> m_readers;
    NrqTestPeers::S3Peer m_swiftPeer;
    NrqTestPeers::S3Peer m_motoPeer;
    QString m_python;
    QString m_bucket;
    QString m_store;
    QString m_source;
    int m_case = 0;
};

} // namespace CrashTest
