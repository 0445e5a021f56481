#pragma once

// Shared by the tests of multipart uploads cut off by SIGKILL: the child process that
// uploads through the application's real path and holds its upload after some parts (or
// cancels it there and stays up, or dies right after the provider issued the upload id),
// the accounts of Swift's s3api, moto and the local folder, and the readers of what the
// providers hold (stored parts, unfinished uploads, object bytes). The tests of continued
// uploads that need Swift's s3api alone share its bucket and a cancelled upload there.

#include "../../../nrqCloud/Operation/countingconnection.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QWaitCondition>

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
// for ever, telling on stdout what it holds: "held begin", "held part", "held end". In
// the cancel mode the first part beyond the number cancels every row instead and goes
// on once the operations have seen it; with KillAfterBegin the process kills itself as
// soon as the provider answered the begin request.
class GatedConnection : public CountingConnection
{
public:
    static constexpr int KillAfterBegin = -1;

    static int& limit()
    {
        static int parts = 0;
        return parts;
    }
    static bool& cancelling()
    {
        static bool cancel = false;
        return cancel;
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
        const QByteArray uploadId = CountingConnection::beginMultipartUpload(c, path, meta);
        // The provider issued the id; the process ends before anything could record it.
        if (limit() == KillAfterBegin)
            std::raise(SIGKILL);
        return uploadId;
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
        if (cancelling())
            cancelOnce();
        else
            hold("part");
    }
    // Cancels every row, as a user does, once the parts let through are stored (a cancel
    // cuts off the parts on the wire), and returns once the operations have seen it.
    static void cancelOnce()
    {
        static QMutex mutex;
        static QWaitCondition seenCondition;
        static bool asked = false;
        static bool seen = false;
        QMutexLocker locker(&mutex);
        while (!asked && CountingConnection::snapshot().partsRunning > 0)
            seenCondition.wait(&mutex, 10);
        if (!asked) {
            asked = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    OperationManager::cancelAll(120000, [] {
                        QMutexLocker inner(&mutex);
                        seen = true;
                        seenCondition.wakeAll();
                    });
                },
                Qt::QueuedConnection);
        }
        while (!seen)
            seenCondition.wait(&mutex);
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

// Role "pass" with "<retry count>": a later start's pass over the kept aborts, which ends
// once its outcomes are in the journal.
inline int passChild()
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    NRQ::Core::GlobalConfig::instance().setRetryCount(arguments.at(1).toInt());
    NRQ::Skovel::Core::AccountManager::instance()->load();
    NRQ::Skovel::Core::Operation::AbandonedUploads::abortPending();
    NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
    return 0;
}

// Roles "upload" and "cancel" with "<file> <account file> <target path> <parts let
// through>": uploads the file and waits to be killed; "cancel" cancels the upload after
// those parts, says "cancelled" once the journal holds its record, and stays up. Role
// "pass": passChild().
inline int childMain(const QString& role)
{
    if (role == QLatin1String("pass"))
        return passChild();
    const QStringList arguments = QCoreApplication::arguments();
    if ((role != QLatin1String("upload") && role != QLatin1String("cancel")) || arguments.size() < 5)
        return 2;
    QFile accountFile(arguments.at(2));
    if (!accountFile.open(QIODevice::ReadOnly))
        return 3;
    const QVariantMap account = QJsonDocument::fromJson(accountFile.readAll()).object().toVariantMap();
    GatedConnection::limit() = arguments.at(4).toInt();
    GatedConnection::cancelling() = role == QLatin1String("cancel");
    // Two parts in flight at most: the parts after them are still unread when the cancel
    // stops the source, so the upload ends cancelled, never completed.
    if (GatedConnection::cancelling())
        NRQ::Cloud::OperationManager::setThreadCount(2);
    NRQ::Cloud::OperationManager::setConnectionFactory(&GatedConnection::factory);
    useChunks();
    // As a window has them: an abort of its own reaches the account.
    NRQ::Skovel::Core::AccountManager::instance()->load();
    const QString file = arguments.at(1);
    submit(0, QFileInfo(file).path(), arguments.at(3), {file}, account);
    const auto told = std::make_shared<bool>(false);
    QTimer cancelCheck;
    QObject::connect(&cancelCheck, &QTimer::timeout, [told, file] {
        const QJsonObject record = recordOf(file);
        // The parts on the wire at the cancel are stored by now: none is cut off by the kill.
        if (*told || record.isEmpty() || CountingConnection::snapshot().partsRunning > 0)
            return;
        *told = true;
        std::printf("cancelled\n");
        std::fflush(stdout);
    });
    if (GatedConnection::cancelling())
        cancelCheck.start(50);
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

/// A fresh folder for the case's files and an empty journal, for each case.
class CaseFixture : public QObject
{
protected:
    void startCase()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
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

    static QString journalText()
    {
        return QString::fromUtf8(QJsonDocument(EventManager::instance().load()).toJson());
    }

    QTemporaryDir m_root;
    QString m_source;
    int m_case = 0;
};

/// The peers' accounts and buckets, the child that is killed, and the readers.
class Fixture : public CaseFixture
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
        QVERIFY(addAccounts(m_accounts.values()));
        QVERIFY(OperationManager::instance());
    }

    /// Cuts off an upload after its first part, abandons it as how says ("declined", "row
    /// removed", "changed", "vanished") and waits until the provider lists no unfinished upload.
    /// uploadId, where given, gets the id of the upload once the provider lists it.
    void abandonAndCheck(const QString& kind, const QString& how, QString* uploadId = nullptr)
    {
        const QString file = m_source + QStringLiteral("/parts.big");
        QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 10)));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);
        bool killed = false;
        QCOMPARE(killAfter(kind, file, 1, &killed).size(), 1);
        QVERIFY(killed);
        const QStringList begun = unfinishedUploads(kind, key);
        QCOMPARE(begun.size(), 1);
        if (uploadId)
            *uploadId = begun.first();

        if (how == QLatin1String("changed"))
            QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 11)));
        else if (how == QLatin1String("vanished"))
            QVERIFY(QFile::remove(file));
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        if (how == QLatin1String("declined")) {
            QCOMPARE(offered.size(), 1);
            // What the main window does when the user declines.
            EventManager::instance().abandonResumeData(offered);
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
        QProcess child;
        QString uploadId;
        if (!startHolding(child, QStringLiteral("upload"), kind, file, stored, &uploadId))
            return {};
        return kill(child, kind, file, uploadId, killed);
    }

    // Starts the child with its role ("upload" or "cancel") and returns once it holds its
    // upload, or has cancelled it and stays up, with at least stored parts at the
    // provider; uploadId is the upload's id then (empty when stored is 0).
    bool startHolding(QProcess& child, const QString& role, const QString& kind, const QString& file, int stored,
                      QString* uploadId)
    {
        if (!startChild(child, role, kind, file, stored))
            return false;
        QByteArray output;
        const QByteArray awaited = role == QLatin1String("cancel") ? "cancelled"
                                   : stored == 0                  ? "held begin"
                                   : stored == Parts              ? "held end"
                                                                  : "held part";
        QList<int> parts;
        const auto ready = [&] {
            output += child.readAllStandardOutput();
            if (child.state() != QProcess::Running || !output.contains(awaited))
                return false;
            if (stored == 0)
                return true;
            *uploadId = uploadIdOf(file);
            parts = uploadId->isEmpty() ? QList<int>() : storedParts(kind, file, *uploadId);
            return parts.size() >= stored;
        };
        QElapsedTimer waited;
        waited.start();
        while (!ready()) {
            if (waited.elapsed() > 180000 || child.state() != QProcess::Running) {
                qWarning() << "the child never held its upload:" << output << child.readAllStandardError().right(3000);
                child.kill();
                child.waitForFinished(30000);
                return false;
            }
            child.waitForReadyRead(200);
        }
        return true;
    }

    // Kills the holding child; the part numbers stored then, empty when its record changed.
    QList<int> kill(QProcess& child, const QString& kind, const QString& file, const QString& uploadId, bool* killed)
    {
        ::kill(pid_t(child.processId()), SIGKILL);
        *killed = child.waitForFinished(30000) && child.exitStatus() == QProcess::CrashExit;
        // What the killed process left.
        QList<int> parts;
        if (!uploadId.isEmpty()) {
            if (uploadIdOf(file) != uploadId)
                return {};
            parts = storedParts(kind, file, uploadId);
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    }

    // Starts the child that dies as soon as the provider issued the upload id; whether it did.
    bool killedAfterBegin(const QString& kind, const QString& file)
    {
        QProcess child;
        if (!startChild(child, QStringLiteral("upload"), kind, file, GatedConnection::KillAfterBegin))
            return false;
        if (!child.waitForFinished(180000)) {
            child.kill();
            child.waitForFinished(30000);
            return false;
        }
        return child.exitStatus() == QProcess::CrashExit;
    }

    bool startChild(QProcess& child, const QString& role, const QString& kind, const QString& file, int parts)
    {
        const QString accountFile = m_source + QStringLiteral("/account.json");
        if (!writeFile(accountFile, QJsonDocument(QJsonObject::fromVariantMap(m_accounts.value(kind))).toJson()))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), role);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {file, accountFile, targetOf(kind), QString::number(parts)});
        return child.waitForStarted(10000);
    }

    // The upload id that the file's resume data names: written ahead, or in the journal.
    static QString uploadIdOf(const QString& file)
    {
        const QString ahead = writtenAheadId(file);
        if (!ahead.isEmpty())
            return ahead;
        QFile journal(EventManager::filePath());
        if (!journal.open(QIODevice::ReadOnly))
            return QString();
        for (const QJsonValue& value : QJsonDocument::fromJson(journal.readAll()).array()) {
            if (value.toObject().value(EventRecord::Path).toString() == file)
                return value.toObject().value(EventRecord::UploadInfo).toString();
        }
        return QString();
    }

    // What the local-folder storage keeps of unfinished uploads under its root: the
    // hidden multipart records and the staged parts beside destinations.
    QStringList folderLeftovers() const
    {
        QStringList found;
        QDirIterator entries(m_store, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (entries.fileName().startsWith(QLatin1String(".nrq-")))
                found.append(path);
        }
        return found;
    }

    // The upload id of the file's record written ahead by the child.
    static QString writtenAheadId(const QString& file)
    {
        for (const QJsonValue& value : storedResumeRecords()) {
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
        return m_readers.value(kind == QLatin1String("moto") ? QStringLiteral("moto") : QStringLiteral("swift"))
            .unfinishedUploads(key);
    }
    /// The listing once it is expected, or the last one: see settledListing().
    QStringList settledUploads(const QString& kind, const QString& key, const QStringList& expected) const
    {
        return settledListing([&] { return unfinishedUploads(kind, key); }, expected);
    }

    QMap<QString, QVariantMap> m_accounts;
    QMap<QString, S3Reader> m_readers;
    NrqTestPeers::S3Peer m_swiftPeer;
    NrqTestPeers::S3Peer m_motoPeer;
    QString m_python;
    QString m_bucket;
    QString m_store;
};

/// A file of the case's folder whose multipart upload was begun at the bucket, its first
/// part stored, and then cancelled.
struct CancelledUpload
{
    QString file;
    QString key;
    QByteArray content;
    QByteArray id; // empty when it could not be made so
};

/// A bucket of Swift's s3api, its account in the store and a connection to it, for the
/// tests that need no other peer.
class SwiftBucketFixture : public CaseFixture
{
protected:
    /// Makes a bucket named after prefix and adds its account to the store; the manager is
    /// made last, after what the test set before (its connection factory, its threads).
    void setUpSwiftBucket(const QString& prefix)
    {
        NRQ_REQUIRE_S3(swift);
        m_bucket = NrqTestPeers::uniqueName(prefix);
        m_account = s3Account(swift, m_bucket, SwiftId);
        m_reader = S3Reader(swift, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        m_connection.reset(NRQ::Cloud::Api::CloudFactory::create(m_account));
        QVERIFY(m_connection);
        QVERIFY(makeBucket(m_account));
        QVERIFY(addAccounts({m_account}));
        QVERIFY(OperationManager::instance());
    }

    /// Writes a file of three parts by that name in the case's folder, begins its upload to
    /// the case's folder of the bucket, stores its first part and saves the journal's record
    /// of its cancel, alone, as the window writes it.
    CancelledUpload cancelledWithFirstPart(const QString& name)
    {
        CancelledUpload upload{m_source + QLatin1Char('/') + name, QStringLiteral("case%1/").arg(m_case) + name,
                               randomBytes(2 * Chunk + Chunk / 2), QByteArray()};
        if (!writeFile(upload.file, upload.content))
            return upload;
        const QString path = QLatin1Char('/') + upload.key;
        const QByteArray uploadId = m_connection->beginMultipartUpload(m_bucket, path, {});
        if (uploadId.isEmpty()
            || m_connection
                   ->uploadMultipart(m_bucket, path, uploadId, 1, upload.content.left(Chunk), QUuid::createUuid())
                   .isEmpty())
            return upload;
        const QFileInfo info(upload.file);
        const QJsonObject record{{EventRecord::Id, QUuid::createUuid().toString()},
                                 {EventRecord::Path, upload.file},
                                 {EventRecord::Type, EventRecord::TypeCopy},
                                 {EventRecord::IsFile, true},
                                 {EventRecord::Status, EventRecord::StatusCancel},
                                 {EventRecord::UploadInfo, QString::fromUtf8(uploadId)},
                                 {EventRecord::UploadSize, QString::number(Chunk)},
                                 {EventRecord::CloudId, SwiftId},
                                 {EventRecord::CloudPath, m_bucket + QLatin1Char('/') + upload.key},
                                 {EventRecord::DateModified, info.lastModified().toString(EventRecord::DateFormat)},
                                 {EventRecord::FileSize, QString::number(info.size())},
                                 {EventRecord::TimeModified, QString::number(info.lastModified().toSecsSinceEpoch())}};
        if (EventManager::instance().save(QJsonArray{record}))
            upload.id = uploadId;
        return upload;
    }

    QStringList unfinishedUploads(const QString& key) const { return m_reader.unfinishedUploads(key); }

    /// The upload of cancelledWithFirstPart() is the one interrupted upload the journal
    /// offers, as its cancel left it; again is that record. detail goes with a failure.
    void checkOfferedAsItWas(const CancelledUpload& upload, QJsonObject* again, const QString& detail = {}) const
    {
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QVERIFY2(offered.size() == 1, qPrintable(journalText() + detail));
        *again = offered.first().toObject();
        QCOMPARE(again->value(EventRecord::Path).toString(), upload.file);
        QCOMPARE(again->value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        QCOMPARE(again->value(EventRecord::UploadInfo).toString(), QString::fromUtf8(upload.id));
        QCOMPARE(again->value(EventRecord::CloudPath).toString(), m_bucket + QLatin1Char('/') + upload.key);
        QCOMPARE(again->value(EventRecord::UploadSize).toString(), QString::number(Chunk));
    }

    /// The upload of cancelledWithFirstPart(), continued: whole at the peer, and its first
    /// part, stored before, was not sent again. The caller checks QTest::currentTestFailed().
    void checkContinuedAfterItsFirstPart(const CancelledUpload& upload) const
    {
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), upload.key).value(QStringLiteral("sha256")).toString(),
                 sha256(upload.content));
        const QList<quint64> sent = CountingConnection::snapshot().partsSent;
        QStringList parts;
        for (quint64 part : sent)
            parts.append(QString::number(part));
        QVERIFY2(!sent.contains(1) && sent.contains(2), qPrintable(QStringLiteral("parts sent: ") + parts.join(' ')));
    }

    /// The same upload, declined: its abort has ended, nothing of it is kept for a later
    /// start, and no object stands under its key.
    void checkDeclinedIsGone(const CancelledUpload& upload) const
    {
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        QCOMPARE(m_reader.ask(QStringLiteral("sha256"), upload.key).value(QStringLiteral("missing")).toBool(), true);
    }

    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
    QVariantMap m_account;
    S3Reader m_reader;
    QString m_bucket;
};

} // namespace CrashTest
