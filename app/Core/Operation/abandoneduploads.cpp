#include "Core/Operation/abandoneduploads.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/operationmanager.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/filelock.h"
#include "Core/filestore.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Connection/iunfinisheduploads.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/retry.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QWaitCondition>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

const char* const FileName = "abandoned_uploads_VantixSkovel.json";
// How far the provider's clock may be off this machine's when an upload begun after an
// intent record was written is told from one begun before it, or from one begun later.
constexpr qint64 ClockDifferenceSeconds = 5 * 60;

// Guards the file; one abort pass at a time.
QMutex& fileMutex()
{
    static QMutex mutex;
    return mutex;
}
QMutex& passMutex()
{
    static QMutex mutex;
    return mutex;
}

// Abort passes queued or running, for waitForAborts.
struct Passes
{
    QMutex mutex;
    QWaitCondition idle;
    int count = 0;
};
Passes& passes()
{
    static Passes value;
    return value;
}

QJsonArray readKept()
{
    QFile file(AbandonedUploads::filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool writeKept(const QJsonArray& records)
{
    const QString path = AbandonedUploads::filePath();
    QString error;
    if (path.isEmpty()
        || !FileStore::replace(path, QJsonDocument(records).toJson(QJsonDocument::Indented), 0600, &error)) {
        NrqDebug("SKV").error() << "Error on write abandoned uploads, path:" << path << "message:" << error;
        return false;
    }
    return true;
}

// A record written before the upload was begun: its upload id was never known here.
bool isIntent(const QJsonObject& record)
{
    return record.value(EventRecord::UploadInfo).toString().isEmpty()
           && !record.value(EventRecord::IntentTime).toString().isEmpty();
}

QString placeOf(const QJsonObject& record)
{
    return record.value(EventRecord::CloudId).toString() + QLatin1Char('|')
           + record.value(EventRecord::CloudPath).toString();
}

QString keyOf(const QJsonObject& record)
{
    if (isIntent(record))
        return placeOf(record) + QLatin1Char('|') + record.value(EventRecord::IntentTime).toString();
    return record.value(EventRecord::CloudId).toString() + QLatin1Char('|')
           + record.value(EventRecord::UploadInfo).toString();
}

// Only what the abort needs: no secret is kept here.
QJsonObject abortRecord(const QJsonObject& record)
{
    QJsonObject kept;
    for (const QLatin1String& key : {EventRecord::Id, EventRecord::Path, EventRecord::Type, EventRecord::CloudId,
                                     EventRecord::CloudPath, EventRecord::UploadInfo, EventRecord::IntentTime})
        kept.insert(key, record.value(key));
    if (record.contains(EventRecord::IssuedUploadInfo))
        kept.insert(EventRecord::IssuedUploadInfo, record.value(EventRecord::IssuedUploadInfo));
    return kept;
}

// The uploads a sweep of a key leaves alone: those that a resume record or the journal
// names (another window may be uploading the same key), and keys on which a running
// process is about to begin one, whose id it has not written yet.
struct Named
{
    QSet<QString> uploadIds;
    QSet<QString> beginning;
};

Named namedUploads()
{
    Named named;
    for (const QJsonObject& record : ResumeStore::instance().all()) {
        const QString uploadId = record.value(EventRecord::UploadInfo).toString();
        const QString session = record.value(EventRecord::Session).toString();
        if (!uploadId.isEmpty())
            named.uploadIds.insert(uploadId);
        else if (session == ProcessSession::currentId() || ProcessSession::isOtherRunning(session))
            named.beginning.insert(placeOf(record));
    }
    for (const QJsonValue& value : EventManager::instance().load()) {
        const QString uploadId = value.toObject().value(EventRecord::UploadInfo).toString();
        if (!uploadId.isEmpty())
            named.uploadIds.insert(uploadId);
    }
    return named;
}

struct Target
{
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection;
    QString container;
    QString key;
};

// The connection to the record's account and container, or why there is none; lasting
// is set when no later attempt can succeed.
QString connectTo(const QJsonObject& record, Target* target, bool* lasting)
{
    *lasting = false;
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    const QSharedPointer<Account> account =
        accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
    if (!account) {
        *lasting = true;
        return QObject::tr("its storage account no longer exists");
    }
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    const int slash = cloudPath.indexOf(QLatin1Char('/'));
    const QString container = slash < 0 ? cloudPath : cloudPath.left(slash);
    const QString key = slash < 0 ? QString() : cloudPath.mid(slash);
    QVariantMap configuration = account->record().toVariantMap();
    configuration.insert(AccountKey::ContainerName, container);
    {
        // The provider completes the configuration for the container (region, endpoint).
        Cloud::CloudOperation check(configuration);
        check.checkConfig(container, configuration);
        configuration = check.settings();
    }
    target->connection.reset(NRQ::Cloud::Api::CloudFactory::create(configuration));
    if (!target->connection)
        return QObject::tr("the storage provider cannot be reached");
    target->container = container;
    target->key = key;
    return QString();
}

// Runs the provider calls; the provider's refusal in words, or empty when they succeeded.
template <typename Calls>
QString refusalOf(Calls calls)
{
    try {
        calls();
    } catch (const NRQ::Exception::Base& error) {
        return error.message().isEmpty() ? QObject::tr("the storage provider refused the request") : error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Why the abort failed, or empty when the upload is gone from the provider; lasting
// is set when no later attempt can succeed.
QString abort(const QJsonObject& record, bool* lasting)
{
    Target target;
    const QString unreachable = connectTo(record, &target, lasting);
    if (!unreachable.isEmpty())
        return unreachable;
    return refusalOf([&] {
        try {
            target.connection->abortMultipartUpload(target.container, target.key,
                                                    record.value(EventRecord::UploadInfo).toString().toUtf8());
        } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
            // Completed or aborted already: nothing is left to remove.
        }
    });
}

// Aborts the provider's unfinished uploads of the intent's key that were begun in the time
// its begin could take and that nobody names: the one whose id the process never wrote, or
// those a begin sent more than once left beside the issued one. Why that failed, or empty
// when done; postponed when a running process is beginning an upload of the same key,
// whose id it does not know yet.
QString sweep(const QJsonObject& intent, bool* lasting, bool* postponed)
{
    *lasting = false;
    *postponed = namedUploads().beginning.contains(placeOf(intent));
    if (*postponed)
        return QString();
    Target target;
    const QString unreachable = connectTo(intent, &target, lasting);
    if (!unreachable.isEmpty())
        return unreachable;
    const QString cloudPath = intent.value(EventRecord::CloudPath).toString();
    auto* provider = dynamic_cast<NRQ::Cloud::Api::IUnfinishedUploads*>(target.connection.get());
    if (!provider) {
        NrqDebug("SKV").info() << "Unfinished uploads cannot be listed at this provider, the upload begun before"
                                  " the process ended is not looked for:"
                               << cloudPath;
        return QString();
    }
    // Dated again right before the begin request went out, however long its job waited.
    const QDateTime written =
        QDateTime::fromString(intent.value(EventRecord::IntentTime).toString(), Qt::ISODateWithMs);
    const QDateTime since = written.addSecs(-ClockDifferenceSeconds);
    // Every attempt of the begin was sent by then; a later upload is someone else's.
    const QDateTime until =
        written.addSecs(ClockDifferenceSeconds).addMSecs(NRQ::Cloud::Utility::Retry::longestMilliseconds());
    const QString issued = intent.value(EventRecord::IssuedUploadInfo).toString();
    return refusalOf([&] {
        const QList<NRQ::Cloud::Api::IUnfinishedUploads::Upload> listed =
            provider->unfinishedUploads(target.container, target.key);
        // Read after the listing: an upload that a running window began while it ran is named
        // by now, or its intent is.
        const Named named = namedUploads();
        if (named.beginning.contains(placeOf(intent))) {
            *postponed = true;
            return;
        }
        for (const NRQ::Cloud::Api::IUnfinishedUploads::Upload& upload : listed) {
            const QString uploadId = QString::fromUtf8(upload.uploadId);
            // Undated uploads, older and much later ones were begun by someone else.
            if (!written.isValid() || !upload.initiated.isValid() || upload.initiated < since
                || upload.initiated > until || uploadId == issued || named.uploadIds.contains(uploadId))
                continue;
            try {
                target.connection->abortMultipartUpload(target.container, target.key, upload.uploadId);
                NrqDebug("SKV").info() << "Aborted an upload whose id was never recorded:" << cloudPath;
            } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
                // Completed or aborted meanwhile.
            }
        }
    });
}

QJsonObject failureRecord(const QJsonObject& record, const QString& cause, bool lasting)
{
    const QString path = record.value(EventRecord::Path).toString();
    QJsonObject failed;
    failed.insert(EventRecord::Id, QUuid::createUuid().toString());
    failed.insert(EventRecord::Path, path);
    failed.insert(EventRecord::IsFile, true);
    failed.insert(EventRecord::Type, record.value(EventRecord::Type).toString());
    failed.insert(EventRecord::Status, EventRecord::StatusError);
    failed.insert(EventRecord::Message,
                  (lasting ? QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3.")
                           : QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: "
                                         "%3. It is tried again at the next start."))
                      .arg(path, record.value(EventRecord::CloudPath).toString(), cause));
    failed.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    return failed;
}

} // namespace

QString AbandonedUploads::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

void AbandonedUploads::abortLater(const QList<QJsonObject>& records)
{
    if (records.isEmpty())
        return;
    keep(records);
    abortPendingLater();
}

void AbandonedUploads::keep(const QList<QJsonObject>& records)
{
    if (records.isEmpty())
        return;
    {
        QMutexLocker locker(&fileMutex());
        const FileLock shared(AbandonedUploads::filePath());
        QJsonArray kept = readKept();
        QSet<QString> known;
        for (const QJsonValue& value : qAsConst(kept))
            known.insert(keyOf(value.toObject()));
        for (const QJsonObject& record : records) {
            if ((record.value(EventRecord::UploadInfo).toString().isEmpty() && !isIntent(record))
                || known.contains(keyOf(record)))
                continue;
            known.insert(keyOf(record));
            kept.append(abortRecord(record));
        }
        writeKept(kept);
    }
}

void AbandonedUploads::abortPendingLater()
{
    {
        QMutexLocker locker(&passes().mutex);
        ++passes().count;
    }
    QThreadPool::globalInstance()->start([] {
        abortPending();
        QMutexLocker locker(&passes().mutex);
        if (--passes().count == 0)
            passes().idle.wakeAll();
    });
}

void AbandonedUploads::waitForAborts()
{
    // A negative bound is none.
    waitForAborts(-1);
}

bool AbandonedUploads::waitForAborts(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    {
        QMutexLocker locker(&passes().mutex);
        while (passes().count > 0) {
            if (!passes().idle.wait(&passes().mutex, deadline))
                break;
        }
        if (passes().count == 0)
            return true;
    }
    QStringList targets;
    {
        QMutexLocker locker(&fileMutex());
        const FileLock shared(AbandonedUploads::filePath());
        for (const QJsonValue& value : readKept())
            targets.append(value.toObject().value(EventRecord::CloudPath).toString());
    }
    NrqDebug("SKV").warning() << "Aborts of unfinished uploads still run after" << timeoutMs
                              << "ms; not aborted yet and kept in" << AbandonedUploads::filePath()
                              << "for the next start:" << targets;
    return false;
}

void AbandonedUploads::abortPending()
{
    QMutexLocker pass(&passMutex());
    QJsonArray pending;
    {
        QMutexLocker locker(&fileMutex());
        const FileLock shared(AbandonedUploads::filePath());
        pending = readKept();
    }
    if (pending.isEmpty())
        return;
    QSet<QString> done;
    QList<QJsonObject> failures;
    for (const QJsonValue& value : qAsConst(pending)) {
        const QJsonObject record = value.toObject();
        bool lasting = false;
        bool postponed = false;
        const QString cause = isIntent(record) ? sweep(record, &lasting, &postponed) : abort(record, &lasting);
        if (postponed)
            continue;
        if (cause.isEmpty() || lasting)
            done.insert(keyOf(record));
        if (cause.isEmpty())
            continue;
        NrqDebug("SKV").warning() << "Unfinished upload not aborted:" << record.value(EventRecord::CloudPath).toString()
                                  << cause;
        failures.append(failureRecord(record, cause, lasting));
    }
    {
        // Records added meanwhile stay with the ones that failed.
        QMutexLocker locker(&fileMutex());
        const FileLock shared(AbandonedUploads::filePath());
        QJsonArray kept;
        for (const QJsonValue& value : readKept()) {
            if (!done.contains(keyOf(value.toObject())))
                kept.append(value);
        }
        writeKept(kept);
    }
    // Through the manager: they count with this run's other failures (status bar, window title).
    OperationManager::reportEvents(failures);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
