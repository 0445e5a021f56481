#pragma once

// Shared by the upload tests: requests sent to the real operation manager as the copy
// window sends them, the accounts of the peers and their buckets, an independent reader of
// the uploaded objects and unfinished uploads (boto3 for S3 and moto, the folder on disk for
// the local-folder connection), and the readers of what a window keeps on disk and logs.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include "motoaccount.h"
#include "operationscope.h"
#include "peers.h"
#include "progresswait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace UploadTest {

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

constexpr qint64 Chunk = 5 * 1024 * 1024;

// A finished copy's record, to fill the journal up to its limit.
inline QJsonObject copiedFileRecord(int i)
{
    return {{EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, QStringLiteral("/home/me/small%1.txt").arg(i)},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::IsFile, true},
            {EventRecord::Status, EventRecord::StatusSuccess},
            {EventRecord::Message, QString()}};
}

// boto3 as the independent client: an object's digest and tag, the parts of an upload, the keys,
// the unfinished uploads of a key (of the bucket for an empty key).
inline const char* independentClient()
{
    return R"(
import boto3, botocore, hashlib, json, sys
endpoint, key_id, secret, region, op, bucket, key = sys.argv[1:8]
s3 = boto3.client('s3', endpoint_url=endpoint, aws_access_key_id=key_id, aws_secret_access_key=secret,
                  region_name=region, config=botocore.config.Config(s3={'addressing_style': 'path'},
                                                                    signature_version='s3v4'))
if op == 'sha256':
    try:
        got = s3.get_object(Bucket=bucket, Key=key)
        body = got['Body'].read()
        print(json.dumps({'sha256': hashlib.sha256(body).hexdigest(), 'size': len(body),
                          'etag': got.get('ETag', '').strip(chr(34))}))
    except botocore.exceptions.ClientError:
        print(json.dumps({'missing': True}))
elif op == 'parts':
    parts = s3.list_parts(Bucket=bucket, Key=key, UploadId=sys.argv[8]).get('Parts', [])
    print(json.dumps({'parts': [p['PartNumber'] for p in parts]}))
elif op == 'stored-parts':
    uploads = s3.list_multipart_uploads(Bucket=bucket).get('Uploads', [])
    print(json.dumps({'parts': sum(len(s3.list_parts(Bucket=bucket, Key=u['Key'], UploadId=u['UploadId'])
                                       .get('Parts', [])) for u in uploads)}))
elif op == 'keys':
    pages = s3.get_paginator('list_objects_v2').paginate(Bucket=bucket, Prefix=key)
    print(json.dumps({'keys': [o['Key'] for p in pages for o in p.get('Contents', [])]}))
elif op == 'put':
    s3.put_object(Bucket=bucket, Key=key, Body=sys.argv[8].encode())
    print(json.dumps({'put': True}))
elif op == 'uploads':
    got = s3.list_multipart_uploads(Bucket=bucket, Prefix=key).get('Uploads', [])
    print(json.dumps({'uploads': [u['UploadId'] for u in got if not key or u['Key'] == key]}))
)";
}

/// Uploads go in parts of Chunk bytes, and the progress channel is up (a record sent
/// before it is lost); whether the progress table took a record.
inline bool useChunks()
{
    NRQ::Skovel::Core::Settings::SettingsManager::instance().setChunkSize(quint64(Chunk));
    NRQ::Cloud::Utility::ProgressReporter reporter;
    QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
    return NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                          true);
}

inline QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& bucket, const QString& id)
{
    using namespace NRQ::Cloud;
    return {{Config::CloudType, TypeName::S3Compatible},
            {Config::CloudId, id},
            {QStringLiteral("Name"), QStringLiteral("Swift s3api")},
            {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket}};
}

// The same moto for the independent client, addressed by its address (path style).
inline NrqTestPeers::S3Peer motoReaderPeer(const NrqTestPeers::MotoPeer& moto)
{
    NrqTestPeers::S3Peer peer;
    peer.host = moto.host;
    peer.port = moto.port;
    peer.endpoint = QStringLiteral("%1:%2").arg(moto.host).arg(moto.port);
    peer.accessKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
    peer.secretKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    peer.region = QStringLiteral("eu-central-1");
    return peer;
}

inline QVariantMap folderAccount(const QString& root, const QString& id)
{
    return {{QStringLiteral("CloudType"), QStringLiteral("FileSystem")},
            {QStringLiteral("CloudId"), id},
            {QStringLiteral("Name"), QStringLiteral("Folder")},
            {QStringLiteral("Path"), root},
            {QStringLiteral("ContainerName"), QStringLiteral("box")}};
}

class S3Reader
{
public:
    S3Reader() = default;
    S3Reader(NrqTestPeers::S3Peer peer, QString python, QString bucket)
        : m_peer(std::move(peer))
        , m_python(std::move(python))
        , m_bucket(std::move(bucket))
    {
    }

    QJsonObject ask(const QString& op, const QString& key, const QString& extra = QString()) const
    {
        QProcess python;
        start(python, op, key, extra);
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            qWarning() << "independent client failed:" << python.readAllStandardError();
            return QJsonObject();
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }
    /// Starts the client in process; the answer is its standard output once it ends.
    void start(QProcess& python, const QString& op, const QString& key, const QString& extra = QString()) const
    {
        QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(independentClient()),
                              QStringLiteral("http://") + m_peer.endpoint, m_peer.accessKey, m_peer.secretKey,
                              m_peer.region, op, m_bucket, key};
        if (!extra.isNull())
            arguments.append(extra);
        python.start(m_python, arguments);
    }
    /// The ids of the key's unfinished uploads (of the bucket's, for an empty key); "listing
    /// failed" alone when the provider gives no listing, so that it never passes for none.
    QStringList unfinishedUploads(const QString& key) const
    {
        const QJsonObject answer = ask(QStringLiteral("uploads"), key);
        if (!answer.contains(QStringLiteral("uploads")))
            return {QStringLiteral("listing failed")};
        QStringList ids;
        for (const QJsonValue& id : answer.value(QStringLiteral("uploads")).toArray())
            ids.append(id.toString());
        return ids;
    }
    QString bucket() const { return m_bucket; }

private:
    NrqTestPeers::S3Peer m_peer;
    QString m_python;
    QString m_bucket;
};

/// The listing once it is the expected one, listed again for at most boundMs: the peer's
/// listing of unfinished uploads can lag behind the completion or the abort of one. The
/// last listing is the answer, so that what is really left still fails the comparison.
inline QStringList settledListing(const std::function<QStringList()>& list, const QStringList& expected,
                                  int boundMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    QStringList listed = list();
    while (listed != expected && waited.elapsed() < boundMs)
        listed = list();
    return listed;
}

// Polls the peer's own listing of the bucket's unfinished uploads, without holding the
// event loop, until it holds a stored part: the upload then has its id. The last answer
// goes to seen, when given.
inline bool waitForStoredPart(const S3Reader& reader, int timeoutMs, QJsonObject* seen = nullptr)
{
    QProcess lister;
    bool stored = false;
    reader.start(lister, QStringLiteral("stored-parts"), QString());
    // What was seen is in stored.
    (void)QTest::qWaitFor(
        [&] {
            if (lister.state() != QProcess::NotRunning)
                return false;
            const QJsonObject answer = QJsonDocument::fromJson(lister.readAllStandardOutput()).object();
            if (seen)
                *seen = answer;
            stored = answer.value(QStringLiteral("parts")).toInt() > 0;
            if (!stored)
                reader.start(lister, QStringLiteral("stored-parts"), QString());
            return stored;
        },
        timeoutMs);
    if (lister.state() != QProcess::NotRunning) {
        lister.kill();
        lister.waitForFinished();
    }
    return stored;
}

/// Puts a file where the sessions folder belongs, before anything asked for this process's
/// session: the process then holds no session lock, as a window does when the folder cannot
/// be made. Whether that is so.
inline bool withoutSessionLock()
{
    using NRQ::Skovel::Core::ProcessSession;
    const QString sessions = ProcessSession::folderPath();
    QFile blocker(sessions);
    if (!QDir().mkpath(QFileInfo(sessions).path()) || !blocker.open(QIODevice::WriteOnly))
        return false;
    return !ProcessSession::isHeld();
}

/// The JSON array a record file holds; empty when there is none.
inline QJsonArray jsonArrayIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).array();
}

/// The failed aborts kept for the next start.
inline QJsonArray keptAborts()
{
    return jsonArrayIn(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
}

/// The records in the resume store's file, whichever process wrote them.
inline QJsonArray storedResumeRecords()
{
    return jsonArrayIn(NRQ::Skovel::Core::ResumeStore::filePath());
}

/// The log lines that tell the abort of the upload, by its key and id, with the outcome.
inline QStringList abortLines(const QStringList& log, const QString& cloudPath, const QString& uploadId,
                              const QString& outcome)
{
    return log.filter(uploadId).filter(cloudPath).filter(outcome);
}

inline QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[int(i)] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

inline QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Makes the configuration's container (its "ContainerName") at the provider the
/// configuration reaches; whether it was made.
inline bool makeBucket(const QVariantMap& config)
{
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
    auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
    return cloud
           && cloud->createContainers(
               QJsonObject{{QStringLiteral("name"), config.value(QStringLiteral("ContainerName")).toString()}});
}

/// Adds the configurations to the account store as they are, as a window holds its accounts:
/// the window's own aborts reach an account there. Whether every one was added.
inline bool addAccounts(const QList<QVariantMap>& configs)
{
    NRQ::Skovel::Core::AccountManager* accounts = NRQ::Skovel::Core::AccountManager::instance();
    for (const QVariantMap& config : configs) {
        if (!accounts->addAccount(NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(config))))
            return false;
    }
    return true;
}

/// Makes the configuration's container at its provider and adds the account to the store,
/// opened at that container as the account dialog saves it; whether both were done.
/// The account may reach the peer through another endpoint (a relay); the bucket is made at
/// the peer itself.
inline bool addBucketAccount(const QVariantMap& config, const QString& accountEndpoint = QString())
{
    const QString bucket = config.value(QStringLiteral("ContainerName")).toString();
    if (!makeBucket(config))
        return false;
    QJsonObject record = QJsonObject::fromVariantMap(config);
    if (!accountEndpoint.isEmpty())
        record.insert(NRQ::Cloud::Config::Endpoint, accountEndpoint);
    record.remove(QStringLiteral("ContainerName"));
    record.insert(QStringLiteral("DefaultPath"), bucket + "/");
    return NRQ::Skovel::Core::AccountManager::instance()->addAccount(NRQ::Skovel::Core::Account::createNew(record));
}

/// Stores objects that hold their own keys as their content, through the engine.
inline bool storeOwnKeys(const QVariantMap& account, const QStringList& keys)
{
    for (const QString& key : keys) {
        NrqTest::OperationScope scope;
        QBuffer& buffer = scope.make<QBuffer>();
        buffer.setData(key.toUtf8());
        buffer.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(NRQ::Cloud::OperationManager::instance().uploadAuto(account, key, {}, &buffer));
        if (!upload)
            return false;
        QSignalSpy finished(upload.data(), &NRQ::Cloud::IOperation::finished);
        upload->exec();
        const bool done = finished.wait(60000) && upload->isComplite() && !upload->isError();
        upload->remove();
        if (!done)
            return false;
    }
    return true;
}

/// Sends a copy (0) or move (1) from the local folder into the account path, as the copy
/// window does; returns the rows' ids in the order of the selection.
inline QList<QUuid> submit(int type, const QString& sourcePath, const QString& targetPath,
                           const QStringList& selected, const QVariantMap& account,
                           const QStringList& knownNames = QStringList())
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::StorageAccount);
    data->setDirection(Data::directionOf(Data::LocalVolume, Data::StorageAccount));
    data->setSourcePath(sourcePath);
    data->setTargetPath(targetPath);
    data->setTargetSettings(account);
    data->setTargetId(QUuid(account.value(QStringLiteral("CloudId")).toString()));
    data->setTargetKnownNames(knownNames);
    QList<QPair<quint64, QString>> items;
    for (const QString& path : selected)
        items.append(qMakePair(quint64(QFileInfo(path).size()), path));
    data->setItems(items);
    data->assignIds();
    QList<QUuid> ids;
    for (const QString& path : selected)
        ids.append(data->globalId(path));
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(
        manager, [manager, type, data] { manager->execOperation(type, data); }, Qt::QueuedConnection);
    return ids;
}

/// Sends a copy (0) or move (1) from the account path to the local folder, as the copy
/// window does; returns the rows' ids in the order of the selection.
inline QList<QUuid> submitDownload(int type, const QVariantMap& account, const QString& sourcePath,
                                   const QString& targetPath, const QList<QPair<quint64, QString>>& items)
{
    auto* data = new Data;
    data->setSourceType(Data::StorageAccount);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::directionOf(Data::StorageAccount, Data::LocalVolume));
    data->setSourceSettings(account);
    data->setSourcePath(sourcePath);
    data->setTargetPath(targetPath);
    data->setItems(items);
    data->assignIds();
    QList<QUuid> ids;
    for (const QPair<quint64, QString>& item : items)
        ids.append(data->globalId(item.second));
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(
        manager, [manager, type, data] { manager->execOperation(type, data); }, Qt::QueuedConnection);
    return ids;
}

/// Says what a wait for an empty queue and count records found instead; false.
inline bool recordsNotReached(int count)
{
    qWarning() << "waited for an empty queue and" << count << "journal records; queue rows:"
               << QueueOperationManager::instance()->items().size()
               << "records:" << EventManager::instance().load().size();
    return false;
}

/// Waits until the queue is empty and the journal holds count records; sample runs
/// on every pass meanwhile.
inline bool waitForRecords(int count, const std::function<void()>& sample = {}, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (sample)
            sample();
        if (QueueOperationManager::instance()->items().isEmpty() && EventManager::instance().load().size() >= count)
            return EventManager::instance().load().size() == count;
        QTest::qWait(20);
    }
    return recordsNotReached(count);
}

/// The operations take the queue's cancel in the manager's thread, in the order it was
/// posted: once a call posted after it has run there, the upload has taken the cancel.
inline bool cancelSeen()
{
    // Owned by the call: a wait that gives up leaves it nothing freed to write to.
    auto seen = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        OperationManager::instance(), [seen] { seen->store(true); }, Qt::QueuedConnection);
    return QTest::qWaitFor([seen] { return seen->load(); }, 30000);
}

inline QJsonObject recordOf(const QString& path)
{
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Path).toString() == path)
            return value.toObject();
    }
    return QJsonObject();
}

/// Answers the manager's overwrite questions with the given buttons, in order.
class Answerer : public QObject
{
public:
    /// beforeAnswer runs while each question is open, before it is answered.
    explicit Answerer(QList<int> answers, std::function<void()> beforeAnswer = {})
        : m_answers(std::move(answers))
    {
        connect(OperationManager::instance(), &OperationManager::warningWindow, this,
                [this, beforeAnswer](const QString& fileName, QObject* holder) {
                    questions.append(fileName);
                    if (beforeAnswer)
                        beforeAnswer();
                    OperationManager* manager = OperationManager::instance();
                    manager->answer(holder, manager->openQuestion(holder),
                                    m_answers.isEmpty() ? int(QMessageBox::Yes) : m_answers.takeFirst());
                });
    }

    QStringList questions;

private:
    QList<int> m_answers;
};

} // namespace UploadTest
