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
#include "Core/writefailurenotice.h"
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

// Guards the file; one pass over the kept aborts at a time.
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

// Passes over the kept aborts queued or running, for waitForAborts.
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

// What became of one abort.
struct Outcome
{
    enum Kind { Aborted, Gone, Refused, Postponed };
    Kind kind = Aborted;
    // Why it was refused.
    QString cause;
    // Refused for good: no later attempt can succeed.
    bool lasting = false;

    bool ended() const { return kind == Aborted || kind == Gone || (kind == Refused && lasting); }
};

// One of this run's own aborts.
struct OwnAbort
{
    QJsonObject record;
    // The file keeps it: a refusal is tried again at the next start.
    bool kept = false;
    // The record of the operation that waits for the outcome; empty when none does.
    QJsonObject history;
};

// This run's own aborts, in order, on a worker of their own.
struct OwnAborts
{
    OwnAborts() { worker.setMaxThreadCount(1); }

    QMutex mutex;
    QWaitCondition idle;
    // Batches queued or running.
    int count = 0;
    // The aborts not ended yet: the passes over the kept ones leave them alone.
    QList<OwnAbort> open;
    // Last, so it goes first at the process's end, while the rest is still there.
    QThreadPool worker;
};
OwnAborts& ownAborts()
{
    static OwnAborts value;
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
    if (path.isEmpty())
        error = QObject::tr("no folder for the application's records");
    else if (FileStore::replace(path, QJsonDocument(records).toJson(QJsonDocument::Indented), 0600, &error))
        return true;
    else if (error.isEmpty())
        error = QObject::tr("the file could not be replaced");
    NrqDebug("SKV").error() << "Error on write abandoned uploads, path:" << path << "message:" << error;
    WriteFailureNotice::report(path, error,
                               QObject::tr("Unfinished uploads that this window leaves are aborted from memory: one "
                                           "whose abort fails stays at the storage, and no later start tries it "
                                           "again."));
    return false;
}

// A record written before the upload was begun: its upload id was never known here.
bool isIntent(const QJsonObject& record)
{
    return record.value(EventRecord::UploadInfo).toString().isEmpty()
           && !record.value(EventRecord::IntentTime).toString().isEmpty();
}

bool isAbortable(const QJsonObject& record)
{
    return !record.value(EventRecord::UploadInfo).toString().isEmpty() || isIntent(record);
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

// The upload as the history names it: its container and key, and its id.
QString uploadText(const QJsonObject& record)
{
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    if (isIntent(record))
        return QObject::tr("%1 (begun at %2, its upload id never recorded)")
            .arg(cloudPath, record.value(EventRecord::IntentTime).toString());
    return QObject::tr("%1 (upload id %2)").arg(cloudPath, record.value(EventRecord::UploadInfo).toString());
}

// The same for the log.
QString logText(const QJsonObject& record)
{
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    if (isIntent(record))
        return QStringLiteral("%1 upload id: never recorded, begun at %2")
            .arg(cloudPath, record.value(EventRecord::IntentTime).toString());
    return QStringLiteral("%1 upload id: %2").arg(cloudPath, record.value(EventRecord::UploadInfo).toString());
}

// The keys of the records that the file holds once they were added; where it cannot be
// written, only those it held before.
QSet<QString> keepOnDisk(const QList<QJsonObject>& records)
{
    QMutexLocker locker(&fileMutex());
    const FileLock shared(AbandonedUploads::filePath());
    QJsonArray kept = readKept();
    QSet<QString> known;
    for (const QJsonValue& value : qAsConst(kept))
        known.insert(keyOf(value.toObject()));
    QSet<QString> onDisk;
    QSet<QString> added;
    for (const QJsonObject& record : records) {
        if (!isAbortable(record))
            continue;
        const QString key = keyOf(record);
        if (known.contains(key)) {
            onDisk.insert(key);
            continue;
        }
        known.insert(key);
        added.insert(key);
        kept.append(abortRecord(record));
    }
    if (!added.isEmpty() && writeKept(kept))
        onDisk.unite(added);
    return onDisk;
}

// Drops the records of these keys from the file; records added meanwhile stay.
void forget(const QSet<QString>& keys)
{
    if (keys.isEmpty())
        return;
    QMutexLocker locker(&fileMutex());
    const FileLock shared(AbandonedUploads::filePath());
    const QJsonArray records = readKept();
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        if (!keys.contains(keyOf(value.toObject())))
            kept.append(value);
    }
    if (kept.size() != records.size())
        writeKept(kept);
}

// Whether this run's own worker has the abort, queued or running.
bool isOwn(const QString& key)
{
    OwnAborts& own = ownAborts();
    QMutexLocker locker(&own.mutex);
    for (const OwnAbort& abort : qAsConst(own.open)) {
        if (keyOf(abort.record) == key)
            return true;
    }
    return false;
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

Outcome abort(const QJsonObject& record)
{
    Outcome outcome;
    Target target;
    outcome.cause = connectTo(record, &target, &outcome.lasting);
    if (!outcome.cause.isEmpty()) {
        outcome.kind = Outcome::Refused;
        return outcome;
    }
    bool gone = false;
    outcome.cause = refusalOf([&] {
        try {
            target.connection->abortMultipartUpload(target.container, target.key,
                                                    record.value(EventRecord::UploadInfo).toString().toUtf8());
        } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
            // Completed or aborted already: nothing is left to remove.
            gone = true;
        }
    });
    outcome.kind = !outcome.cause.isEmpty() ? Outcome::Refused : gone ? Outcome::Gone : Outcome::Aborted;
    return outcome;
}

// Aborts the provider's unfinished uploads of the intent's key that were begun in the time
// its begin could take and that nobody names: the one whose id the process never wrote, or
// those a begin sent more than once left beside the issued one. Postponed when a running
// process is beginning an upload of the same key, whose id it does not know yet.
Outcome sweep(const QJsonObject& intent)
{
    Outcome outcome;
    if (namedUploads().beginning.contains(placeOf(intent))) {
        outcome.kind = Outcome::Postponed;
        return outcome;
    }
    Target target;
    outcome.cause = connectTo(intent, &target, &outcome.lasting);
    if (!outcome.cause.isEmpty()) {
        outcome.kind = Outcome::Refused;
        return outcome;
    }
    const QString cloudPath = intent.value(EventRecord::CloudPath).toString();
    auto* provider = dynamic_cast<NRQ::Cloud::Api::IUnfinishedUploads*>(target.connection.get());
    if (!provider) {
        NrqDebug("SKV").info() << "Unfinished uploads cannot be listed at this provider, the upload begun before"
                                  " the process ended is not looked for:"
                               << cloudPath;
        return outcome;
    }
    // Dated again right before the begin request went out, however long its job waited.
    const QDateTime written =
        QDateTime::fromString(intent.value(EventRecord::IntentTime).toString(), Qt::ISODateWithMs);
    const QDateTime since = written.addSecs(-ClockDifferenceSeconds);
    // Every attempt of the begin was sent by then; a later upload is someone else's.
    const QDateTime until =
        written.addSecs(ClockDifferenceSeconds).addMSecs(NRQ::Cloud::Utility::Retry::longestMilliseconds());
    const QString issued = intent.value(EventRecord::IssuedUploadInfo).toString();
    bool postponed = false;
    outcome.cause = refusalOf([&] {
        const QList<NRQ::Cloud::Api::IUnfinishedUploads::Upload> listed =
            provider->unfinishedUploads(target.container, target.key);
        // Read after the listing: an upload that a running window began while it ran is named
        // by now, or its intent is.
        const Named named = namedUploads();
        if (named.beginning.contains(placeOf(intent))) {
            postponed = true;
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
                NrqDebug("SKV").info() << "Unfinished upload aborted at the storage:" << cloudPath
                                       << "upload id:" << uploadId << "(its id was never recorded)";
            } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
                NrqDebug("SKV").info() << "Unfinished upload already gone from the storage:" << cloudPath
                                       << "upload id:" << uploadId << "(its id was never recorded)";
            }
        }
    });
    if (!outcome.cause.isEmpty())
        outcome.kind = Outcome::Refused;
    else if (postponed)
        outcome.kind = Outcome::Postponed;
    return outcome;
}

Outcome attempt(const QJsonObject& record)
{
    return isIntent(record) ? sweep(record) : abort(record);
}

void logOutcome(const QJsonObject& record, const Outcome& outcome, bool kept)
{
    const QString upload = logText(record);
    switch (outcome.kind) {
    case Outcome::Aborted:
        if (isIntent(record))
            NrqDebug("SKV").info() << "Unfinished uploads looked for, none whose id was never recorded is left:"
                                   << upload;
        else
            NrqDebug("SKV").info() << "Unfinished upload aborted at the storage:" << upload;
        break;
    case Outcome::Gone:
        NrqDebug("SKV").info() << "Unfinished upload already gone from the storage:" << upload;
        break;
    case Outcome::Refused:
        NrqDebug("SKV").warning() << "Unfinished upload not aborted:" << upload << "cause:" << outcome.cause << "-"
                                  << (outcome.lasting ? "dropped, no later attempt can succeed"
                                      : kept          ? "kept for the next start"
                                                      : "not kept: it stays at the storage");
        break;
    case Outcome::Postponed:
        NrqDebug("SKV").info() << "Unfinished uploads not looked for yet, a running window begins one of the key:"
                               << upload << "-" << (kept ? "kept for a later pass" : "not kept");
        break;
    }
}

QJsonObject failureRecord(const QJsonObject& record, const Outcome& outcome, bool kept)
{
    const QString path = record.value(EventRecord::Path).toString();
    QString message;
    if (outcome.lasting)
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there.");
    else if (kept)
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there and is tried again at the next start.");
    else
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there: it could not be kept for a later start.");
    QJsonObject failed;
    failed.insert(EventRecord::Id, QUuid::createUuid().toString());
    failed.insert(EventRecord::Path, path);
    failed.insert(EventRecord::IsFile, true);
    failed.insert(EventRecord::Type, record.value(EventRecord::Type).toString());
    failed.insert(EventRecord::Status, EventRecord::StatusError);
    failed.insert(EventRecord::Message, message.arg(path, uploadText(record), outcome.cause));
    failed.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    return failed;
}

// The operation's record with what became of its upload at the end of its description.
QJsonObject withOutcome(QJsonObject history, const QJsonObject& record, const Outcome& outcome, bool kept)
{
    QString sentence;
    if (outcome.kind == Outcome::Aborted)
        sentence = QObject::tr("Its unfinished upload %1 was removed from the storage with the parts it stored.")
                       .arg(uploadText(record));
    else if (outcome.kind == Outcome::Gone)
        sentence = QObject::tr("Its unfinished upload %1 was no longer at the storage.").arg(uploadText(record));
    else if (kept && !outcome.lasting)
        sentence = QObject::tr("Its unfinished upload %1 stays at the storage: %2. It is tried again at the next start.")
                       .arg(uploadText(record), outcome.cause);
    else
        sentence = QObject::tr("Its unfinished upload %1 stays at the storage: %2.")
                       .arg(uploadText(record),
                            outcome.cause.isEmpty() ? QObject::tr("a running window begins an upload of the key")
                                                    : outcome.cause);
    const QString message = history.value(EventRecord::Message).toString();
    history.insert(EventRecord::Message, message.isEmpty() ? sentence : message + QLatin1Char(' ') + sentence);
    return history;
}

void runOwn(const OwnAbort& own)
{
    const Outcome outcome = attempt(own.record);
    logOutcome(own.record, outcome, own.kept);
    if (own.kept && outcome.ended())
        forget({keyOf(own.record)});
    QList<QJsonObject> reports;
    if (!own.history.isEmpty())
        reports.append(withOutcome(own.history, own.record, outcome, own.kept));
    // Through the manager: they count with this run's other failures (status bar, window title).
    if (outcome.kind == Outcome::Refused)
        reports.append(failureRecord(own.record, outcome, own.kept));
    OperationManager::reportEvents(reports);
}

void startOwn(const QList<OwnAbort>& aborts)
{
    if (aborts.isEmpty())
        return;
    OwnAborts& own = ownAborts();
    {
        QMutexLocker locker(&own.mutex);
        own.open.append(aborts);
        ++own.count;
    }
    own.worker.start([aborts, &own] {
        for (const OwnAbort& abort : aborts) {
            runOwn(abort);
            QMutexLocker locker(&own.mutex);
            const QString key = keyOf(abort.record);
            for (int i = 0; i < own.open.size(); ++i) {
                if (keyOf(own.open.at(i).record) == key) {
                    own.open.removeAt(i);
                    break;
                }
            }
        }
        QMutexLocker locker(&own.mutex);
        if (--own.count == 0)
            own.idle.wakeAll();
    });
}

} // namespace

QString AbandonedUploads::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

void AbandonedUploads::abortLater(const QList<QJsonObject>& records)
{
    const QSet<QString> kept = keepOnDisk(records);
    QList<OwnAbort> aborts;
    QSet<QString> taken;
    for (const QJsonObject& record : records) {
        const QString key = keyOf(record);
        if (!isAbortable(record) || taken.contains(key))
            continue;
        taken.insert(key);
        aborts.append(OwnAbort{abortRecord(record), kept.contains(key), QJsonObject()});
    }
    startOwn(aborts);
}

void AbandonedUploads::abortLater(const QJsonObject& record, const QJsonObject& history)
{
    if (!isAbortable(record)) {
        OperationManager::reportEvents({history});
        return;
    }
    const QSet<QString> kept = keepOnDisk({record});
    startOwn({OwnAbort{abortRecord(record), kept.contains(keyOf(record)), history}});
}

void AbandonedUploads::keep(const QList<QJsonObject>& records)
{
    keepOnDisk(records);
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
    OwnAborts& own = ownAborts();
    for (;;) {
        {
            QMutexLocker locker(&own.mutex);
            while (own.count > 0)
                own.idle.wait(&own.mutex);
        }
        {
            QMutexLocker locker(&passes().mutex);
            while (passes().count > 0)
                passes().idle.wait(&passes().mutex);
        }
        // Neither kind starts the other; what was started meanwhile is waited for too.
        QMutexLocker locker(&own.mutex);
        if (own.count == 0)
            return;
    }
}

bool AbandonedUploads::waitForOwnAborts(int timeoutMs)
{
    OwnAborts& own = ownAborts();
    const QDeadlineTimer deadline(timeoutMs);
    QStringList left;
    {
        QMutexLocker locker(&own.mutex);
        while (own.count > 0) {
            if (!own.idle.wait(&own.mutex, deadline))
                break;
        }
        if (own.count == 0)
            return true;
        for (const OwnAbort& abort : qAsConst(own.open))
            left.append(logText(abort.record)
                        + (abort.kept ? QStringLiteral(", kept in %1 for the next start").arg(filePath())
                                      : QStringLiteral(", not kept: it stays at the storage")));
    }
    NrqDebug("SKV").warning() << "Aborts of unfinished uploads still run after" << timeoutMs
                              << "ms; not aborted yet:" << left;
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
    QSet<QString> ended;
    QList<QJsonObject> failures;
    for (const QJsonValue& value : qAsConst(pending)) {
        const QJsonObject record = value.toObject();
        // This run's own worker has it, ahead of the kept ones.
        if (isOwn(keyOf(record)))
            continue;
        const Outcome outcome = attempt(record);
        logOutcome(record, outcome, true);
        if (outcome.ended())
            ended.insert(keyOf(record));
        if (outcome.kind == Outcome::Refused)
            failures.append(failureRecord(record, outcome, true));
    }
    forget(ended);
    // Through the manager: they count with this run's other failures (status bar, window title).
    OperationManager::reportEvents(failures);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
