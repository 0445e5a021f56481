#include "Core/eventmanager.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Core/filelock.h"
#include "Core/filestore.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Core/writefailurenotice.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSet>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const char* const FileName = "events_VantixSkovel.json";

// Resume data that another window still running wrote: that process alone offers,
// continues or aborts its upload.
bool isOtherWindowsUpload(const QJsonObject& record)
{
    return ProcessSession::isOtherRunning(record.value(EventRecord::Session).toString());
}

bool isCancelledUpload(const QJsonObject& record, const QUuid&)
{
    return record.value(EventRecord::Status).toString() == EventRecord::StatusCancel
           && !record.value(EventRecord::UploadInfo).toString().isEmpty() && !isOtherWindowsUpload(record);
}

bool hasId(const QJsonObject& record, const QUuid& id)
{
    return QUuid(record.value(EventRecord::Id).toString()) == id && !isOtherWindowsUpload(record);
}

QJsonObject withoutResumeKeys(QJsonObject record)
{
    for (const QLatin1String& key :
         {EventRecord::UploadInfo, EventRecord::CloudId, EventRecord::CloudPath, EventRecord::UploadSize,
          EventRecord::DateModified, EventRecord::FileSize, EventRecord::TimeModified, EventRecord::Session,
          EventRecord::IntentTime})
        record.remove(key);
    return record;
}

bool hasResumeData(const QJsonObject& record, const QUuid& id)
{
    return hasId(record, id) && !record.value(EventRecord::UploadInfo).toString().isEmpty();
}

bool hasAccount(const QJsonObject& record)
{
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    return accounts && !cloudId.isNull() && accounts->accounts().contains(cloudId);
}

// Whether the records hold one with this "ID".
bool holdsId(const QJsonArray& records, const QString& id)
{
    for (const QJsonValue& value : records) {
        if (value.toObject().value(EventRecord::Id).toString() == id)
            return true;
    }
    return false;
}

QString droppedReason()
{
    return EventManager::tr("the history, which keeps the last %1 operations, dropped its record")
        .arg(EventManager::Limit);
}

std::function<void()>& keptAheadHook()
{
    static std::function<void()> hook;
    return hook;
}

// Between the keep of what a write leaves to its aborts and the write itself.
void keptAhead()
{
    if (keptAheadHook())
        keptAheadHook()();
}

} // namespace

void EventManager::setKeptAheadHook(std::function<void()> hook)
{
    keptAheadHook() = std::move(hook);
}

EventManager& EventManager::instance()
{
    static EventManager manager;
    return manager;
}

QString EventManager::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

QJsonArray EventManager::readLocked()
{
    const QString path = filePath();
    QFile file(path);
    // Opening for reading and writing makes the file in a fresh profile.
    if (path.isEmpty() || !file.open(QIODevice::ReadWrite)) {
        NrqDebug("SKV").error() << "Error on open file, path:" << path << "message:" << file.errorString();
        return QJsonArray();
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.trimmed().isEmpty())
        return QJsonArray();
    if (content == m_lastBytes) {
        m_fileUnsafe = false;
        return m_lastRecords;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
        m_fileUnsafe = false;
        m_lastBytes = content;
        m_lastRecords = document.array();
        return m_lastRecords;
    }
    // Unreadable content is kept aside before anything may write over it.
    QString reason;
    if (FileStore::keepAside(path, content, &reason).isEmpty()) {
        NrqDebug("SKV").error() << "Events file is damaged and not copied aside, path:" << path << "message:" << reason;
        m_fileUnsafe = true;
    } else {
        m_fileUnsafe = false;
    }
    return QJsonArray();
}

bool EventManager::writeLocked(const QJsonArray& records, bool resumeChanged)
{
    if (resumeChanged)
        ++m_resumeGeneration;
    const QString path = filePath();
    QString error;
    const QByteArray bytes = QJsonDocument(records).toJson(QJsonDocument::Indented);
    if (m_fileUnsafe)
        error = tr("its damaged content could not be copied aside");
    else if (path.isEmpty())
        error = tr("no folder for the application's records");
    else if (FileStore::replace(path, bytes, 0600, &error))
        error.clear();
    else if (error.isEmpty())
        error = tr("the file could not be replaced");
    if (!error.isEmpty()) {
        NrqDebug("SKV").error() << "Error on write events to file, path:" << path << "message:" << error;
        WriteFailureNotice::report(path, error, tr("The history of this window's transfers is not kept."));
        return false;
    }
    m_lastBytes = bytes;
    m_lastRecords = records;
    return true;
}

bool EventManager::canContinue(const QJsonObject& record)
{
    if (record.value(EventRecord::Status).toString() != EventRecord::StatusCancel)
        return false;
    if (record.value(EventRecord::UploadInfo).toString().isEmpty() || isOtherWindowsUpload(record))
        return false;
    const QString path = record.value(EventRecord::Path).toString();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    if (!accounts || cloudId.isNull() || !accounts->accounts().contains(cloudId))
        return false;
    if (info.lastModified().toString(EventRecord::DateFormat) != record.value(EventRecord::DateModified).toString())
        return false;
    // Records of older builds carry only the date.
    const QString size = record.value(EventRecord::FileSize).toString();
    if (!size.isEmpty() && size != QString::number(info.size()))
        return false;
    const QString time = record.value(EventRecord::TimeModified).toString();
    return time.isEmpty() || time == QString::number(info.lastModified().toSecsSinceEpoch());
}

QJsonArray EventManager::load()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    m_journal = readLocked();
    if (!m_journal.isEmpty()) {
        m_errors = QJsonArray();
        m_interruptedUploads = QJsonArray();
        for (const QJsonValue& value : qAsConst(m_journal)) {
            const QJsonObject record = value.toObject();
            if (record.value(EventRecord::Status).toString() == EventRecord::StatusError) {
                if (!record.value(EventRecord::Cleared).toBool())
                    m_errors.append(record);
            } else if (canContinue(record)) {
                m_interruptedUploads.append(record);
            }
        }
    }
    return m_journal;
}

QJsonArray EventManager::history()
{
    QJsonArray shown;
    for (const QJsonValue& value : load()) {
        if (!value.toObject().value(EventRecord::Cleared).toBool())
            shown.append(value);
    }
    return shown;
}

QJsonArray EventManager::errors()
{
    load();
    QMutexLocker locker(&m_mutex);
    return m_errors;
}

QJsonArray EventManager::interruptedUploads()
{
    // A record is offered only for an account that exists: the store must be read first.
    if (AccountManager* accounts = AccountManager::instance())
        accounts->load();
    static bool started = false;
    if (!started) {
        started = true;
        // Aborts that failed in a former run are tried again once per start.
        Operation::AbandonedUploads::abortPendingLater();
    }
    // What this window offers it marks as its own, which the others would read as an
    // ended window's mark: they would offer the same uploads.
    if (!ProcessSession::isHeld()) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            NrqDebug("SKV").warning() << "Interrupted uploads are not offered: this window holds no session lock";
        QMutexLocker locker(&m_mutex);
        m_interruptedUploads = QJsonArray();
        return m_interruptedUploads;
    }
    adoptLeftoverUploads();
    // A cancelled upload whose source changed or vanished is never offered: its parts
    // would stay billed at the provider.
    abandon(
        [](const QJsonObject& record) {
            return isCancelledUpload(record, QUuid()) && hasAccount(record) && !canContinue(record);
        },
        tr("Its file changed or is gone since the upload was interrupted: it cannot be continued."),
        tr("its file changed or is gone since the upload was interrupted"));
    claimContinuable();
    {
        QMutexLocker locker(&m_mutex);
        m_interruptedUploads = QJsonArray();
    }
    load();
    QMutexLocker locker(&m_mutex);
    return m_interruptedUploads;
}

void EventManager::appendEvent(const QJsonObject& record)
{
    appendEvents({record});
}

void EventManager::appendEvents(const QList<QJsonObject>& records)
{
    if (records.isEmpty())
        return;
    QList<QJsonObject> added = records;
    // Uploads of a window without its session lock: their resume data would be taken for an
    // ended window's by the others, which would continue or abort the upload while this
    // window still may. They are aborted instead, and their records say what became of them.
    QList<Operation::AbandonedUploads::Upload> abandoned;
    if (!ProcessSession::isHeld()) {
        for (QJsonObject& record : added) {
            if (record.value(EventRecord::UploadInfo).toString().isEmpty())
                continue;
            NrqDebug("SKV").warning() << "Cancelled upload not kept for continuing, path:"
                                      << record.value(EventRecord::Path).toString()
                                      << "message:" << "this window holds no session lock";
            const QJsonObject stripped = withoutResumeKeys(record);
            abandoned.append({record, stripped, true});
            record = stripped;
        }
    }
    QList<QJsonObject> trimmed;
    {
        QMutexLocker locker(&m_mutex);
        const FileLock shared(filePath());
        QList<QJsonObject> abandonedRecords;
        for (const Operation::AbandonedUploads::Upload& upload : qAsConst(abandoned))
            abandonedRecords.append(upload.record);
        // Kept for the abort before the journal takes their records without the upload id.
        Operation::AbandonedUploads::keep(abandonedRecords);
        QJsonArray records = readLocked();
        // Only records with resume data, added or dropped, change what can be continued.
        bool resumeChanged = false;
        for (const QJsonObject& record : added) {
            // amendEvent() added it ahead, with what it was to gain.
            const QString id = record.value(EventRecord::Id).toString();
            if (m_amendedAhead.remove(id) && holdsId(records, id))
                continue;
            records.append(record);
            resumeChanged = resumeChanged || !record.value(EventRecord::UploadInfo).toString().isEmpty();
        }
        QSet<QString> keptAdded;
        trimmed = trimLocked(records, &keptAdded);
        resumeChanged = resumeChanged || !trimmed.isEmpty();
        if (!writeLocked(records, resumeChanged)) {
            NrqDebug("SKV").error() << "Events have not been saved!" << records;
            // The journal still holds what the limit would have dropped.
            Operation::AbandonedUploads::release(trimmed, keptAdded);
            trimmed.clear();
        } else {
            noteGone(trimmed, droppedReason());
            // The journal holds the resume data now: the records written ahead are done with.
            QSet<QString> ids;
            for (const QJsonObject& record : added) {
                if (!record.value(EventRecord::UploadInfo).toString().isEmpty())
                    ids.insert(record.value(EventRecord::Id).toString());
            }
            ResumeStore::instance().remove(ids);
        }
    }
    Operation::AbandonedUploads::abortLater(abandoned);
    abortTrimmed(trimmed);
    for (int i = 0; i < added.size(); ++i)
        emit addEvent();
}

void EventManager::amendEvent(const QJsonObject& record)
{
    QList<QJsonObject> trimmed;
    {
        QMutexLocker locker(&m_mutex);
        const FileLock shared(filePath());
        QJsonArray records = readLocked();
        const QString id = record.value(EventRecord::Id).toString();
        bool found = false;
        for (int i = records.size() - 1; i >= 0 && !found; --i) {
            QJsonObject held = records.at(i).toObject();
            if (held.value(EventRecord::Id).toString() != id)
                continue;
            held.insert(EventRecord::Message, record.value(EventRecord::Message));
            records.replace(i, held);
            found = true;
        }
        QSet<QString> keptAdded;
        if (!found) {
            QJsonObject shown = record;
            shown.remove(EventRecord::Cleared);
            records.append(shown);
            trimmed = trimLocked(records, &keptAdded);
        }
        if (!writeLocked(records, !trimmed.isEmpty())) {
            NrqDebug("SKV").error() << "Events have not been saved!" << record;
            Operation::AbandonedUploads::release(trimmed, keptAdded);
            return;
        }
        if (!found)
            m_amendedAhead.insert(id);
        noteGone(trimmed, droppedReason());
    }
    abortTrimmed(trimmed);
    emit addEvent();
}

QList<QJsonObject> EventManager::trimLocked(QJsonArray& records, QSet<QString>* added)
{
    QList<QJsonObject> trimmed;
    // The oldest go first; the resume data of another window still running is that
    // window's to continue or abort, and its record stays while the older others go.
    for (int i = 0; records.size() > Limit && i < records.size();) {
        const QJsonObject dropped = records.at(i).toObject();
        const bool resumable = !dropped.value(EventRecord::UploadInfo).toString().isEmpty();
        if (resumable && isOtherWindowsUpload(dropped)) {
            ++i;
            continue;
        }
        if (resumable)
            trimmed.append(dropped);
        records.removeAt(i);
    }
    // Kept for their abort before the journal forgets them: nothing else names their uploads.
    if (!trimmed.isEmpty()) {
        *added = Operation::AbandonedUploads::keep(trimmed);
        keptAhead();
    }
    return trimmed;
}

void EventManager::noteGone(const QList<QJsonObject>& records, const QString& why)
{
    for (const QJsonObject& record : records)
        m_goneReasons.insert(goneKey(record), why);
}

QString EventManager::goneKey(const QJsonObject& record)
{
    return record.value(EventRecord::Id).toString() + QLatin1Char('|')
           + record.value(EventRecord::UploadInfo).toString();
}

void EventManager::abortTrimmed(const QList<QJsonObject>& trimmed)
{
    QList<Operation::AbandonedUploads::Upload> uploads;
    for (const QJsonObject& record : trimmed) {
        NrqDebug("SKV").warning() << "Cancelled upload dropped from the full history, its unfinished upload is"
                                     " aborted, path:"
                                  << record.value(EventRecord::Path).toString()
                                  << "upload:" << record.value(EventRecord::CloudPath).toString()
                                  << "upload id:" << record.value(EventRecord::UploadInfo).toString();
        QJsonObject told = withoutResumeKeys(record);
        told.remove(EventRecord::Cleared);
        told.insert(EventRecord::Id, QUuid::createUuid().toString());
        told.insert(EventRecord::Status, EventRecord::StatusCancel);
        told.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
        told.insert(EventRecord::Message,
                    tr("The cancelled upload of %1 can no longer be continued: the history keeps the last %2 "
                       "operations, and its record left it.")
                        .arg(record.value(EventRecord::Path).toString())
                        .arg(Limit));
        uploads.append({record, told, false});
    }
    Operation::AbandonedUploads::abortLater(uploads);
}

bool EventManager::save(const QJsonArray& records)
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    return writeLocked(records);
}

bool EventManager::clearHistory()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    // Without its record a cancelled upload could be neither continued nor aborted, and
    // it would stay billed at the provider.
    QJsonArray kept;
    for (const QJsonValue& value : readLocked()) {
        QJsonObject record = value.toObject();
        if (record.value(EventRecord::UploadInfo).toString().isEmpty())
            continue;
        record.insert(EventRecord::Cleared, true);
        kept.append(record);
    }
    return writeLocked(kept);
}

void EventManager::clearLoaded()
{
    QMutexLocker locker(&m_mutex);
    m_journal = QJsonArray();
    m_errors = QJsonArray();
}

QJsonArray EventManager::withoutResumeData(const QJsonArray& records,
                                           const std::function<bool(const QJsonObject&)>& select)
{
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        if (!select(record))
            kept.append(value);
        // A record that Clear kept for its resume data alone goes with it.
        else if (!record.value(EventRecord::Cleared).toBool())
            kept.append(withoutResumeKeys(record));
    }
    return kept;
}

void EventManager::dropAllResumeData()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    writeLocked(
        withoutResumeData(readLocked(), [](const QJsonObject& record) { return isCancelledUpload(record, QUuid()); }));
}

void EventManager::dropResumeData(const QUuid& id)
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    writeLocked(withoutResumeData(readLocked(), [id](const QJsonObject& record) { return hasId(record, id); }));
}

QJsonArray EventManager::handOverResumeData(const QJsonArray& records, QJsonArray* gone)
{
    QJsonArray moved;
    QSet<QString> ids;
    bool dropped = false;
    {
        QMutexLocker locker(&m_mutex);
        const FileLock shared(filePath());
        QJsonArray kept = readLocked();
        // Only what the journal still holds, under the same upload id: one that its limit
        // dropped meanwhile was aborted, and no part may go to that id.
        QSet<QString> held;
        for (const QJsonValue& value : qAsConst(kept)) {
            const QJsonObject record = value.toObject();
            if (!record.value(EventRecord::UploadInfo).toString().isEmpty() && !isOtherWindowsUpload(record))
                held.insert(goneKey(record));
        }
        QList<QJsonObject> movedRecords;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            const QString path = record.value(EventRecord::Path).toString();
            if (!held.contains(goneKey(record))) {
                const QString why =
                    m_goneReasons.value(goneKey(record), tr("the history no longer holds what continuing it needs"));
                NrqDebug("SKV").warning() << "Interrupted upload not continued, path:" << path << "message:" << why;
                if (gone) {
                    QJsonObject told = record;
                    told.insert(GoneReason, why);
                    gone->append(told);
                }
                continue;
            }
            QString error;
            // Where none can be written (no session lock, an unwritable folder) the journal keeps it.
            if (!ResumeStore::instance().write(record, &error)) {
                NrqDebug("SKV").error() << "Interrupted upload not continued, path:" << path << "message:" << error;
                continue;
            }
            moved.append(record);
            movedRecords.append(record);
            ids.insert(record.value(EventRecord::Id).toString());
        }
        if (ids.isEmpty())
            return moved;
        for (const QString& id : qAsConst(ids))
            kept = withoutResumeData(kept, [id](const QJsonObject& record) { return hasId(record, QUuid(id)); });
        dropped = writeLocked(kept);
        if (dropped)
            noteGone(movedRecords, tr("it is continued already"));
    }
    if (!dropped) {
        // Still offered by the journal: continued as well, the upload would run twice.
        NrqDebug("SKV").error() << "Interrupted uploads not continued, path:" << filePath()
                                << "message:" << "the journal could not be written";
        ResumeStore::instance().remove(ids);
        return QJsonArray();
    }
    return moved;
}

void EventManager::abandonAllResumeData()
{
    abandon([](const QJsonObject& record) { return isCancelledUpload(record, QUuid()); }, tr("It was not continued."),
            tr("it was not continued"));
}

void EventManager::abandonResumeData(const QUuid& id)
{
    abandon([id](const QJsonObject& record) { return hasResumeData(record, id); }, tr("It was not continued."),
            tr("its queue row was removed"));
}

void EventManager::abandonResumeData(const QJsonArray& offered)
{
    QSet<QString> keys;
    for (const QJsonValue& value : offered) {
        if (!value.toObject().value(EventRecord::UploadInfo).toString().isEmpty())
            keys.insert(goneKey(value.toObject()));
    }
    if (keys.isEmpty())
        return;
    abandon(
        [keys](const QJsonObject& record) { return keys.contains(goneKey(record)) && !isOtherWindowsUpload(record); },
        tr("It was not continued."), tr("it was declined"));
}

void EventManager::abandon(const std::function<bool(const QJsonObject&)>& select, const QString& reason,
                           const QString& why)
{
    QList<Operation::AbandonedUploads::Upload> abandoned;
    {
        QMutexLocker locker(&m_mutex);
        const FileLock shared(filePath());
        const QJsonArray records = readLocked();
        QList<QJsonObject> selected;
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            if (!select(record))
                continue;
            selected.append(record);
            // What the journal keeps of it gets the outcome; a record Clear kept goes with its resume data.
            QJsonObject told = withoutResumeKeys(record);
            const QString message = told.value(EventRecord::Message).toString();
            told.insert(EventRecord::Message, message.isEmpty() ? reason : message + QLatin1Char(' ') + reason);
            abandoned.append({record, told, true});
        }
        if (selected.isEmpty())
            return;
        // Kept for the abort before the journal forgets them.
        const QSet<QString> keptAdded = Operation::AbandonedUploads::keep(selected);
        keptAhead();
        if (!writeLocked(withoutResumeData(records, select))) {
            // Still offered: not aborted under a record that names it.
            Operation::AbandonedUploads::release(selected, keptAdded);
            return;
        }
        noteGone(selected, why);
    }
    Operation::AbandonedUploads::abortLater(abandoned);
}

void EventManager::adoptLeftoverUploads()
{
    const QList<QJsonObject> leftovers = ResumeStore::instance().leftovers();
    if (leftovers.isEmpty())
        return;
    QSet<QString> ids;
    QList<QJsonObject> trimmed;
    {
        QMutexLocker locker(&m_mutex);
        const FileLock shared(filePath());
        QJsonArray records = readLocked();
        // Records the journal took before the process ended: its resume data, or its success.
        QSet<QString> known;
        QSet<QString> recorded;
        // Cancelled records whose resume data went to a continuation: one that no operation
        // took over (a close or a kill came first) gives them back.
        QHash<QString, int> handedOver;
        for (int i = 0; i < records.size(); ++i) {
            const QJsonObject record = records.at(i).toObject();
            const QString id = record.value(EventRecord::Id).toString();
            recorded.insert(id);
            if (!record.value(EventRecord::UploadInfo).toString().isEmpty()
                || record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess)
                known.insert(id);
            else if (record.value(EventRecord::Status).toString() == EventRecord::StatusCancel)
                handedOver.insert(id, i);
        }
        QList<QJsonObject> intents;
        for (QJsonObject record : leftovers) {
            const QString id = record.value(EventRecord::Id).toString();
            ids.insert(id);
            if (record.value(EventRecord::UploadInfo).toString().isEmpty()) {
                // The upload was begun, or about to be, and its id never written: the abort
                // pass asks the provider for it. Nothing here can be continued.
                intents.append(record);
                if (recorded.contains(id))
                    continue;
                record = withoutResumeKeys(record);
            } else if (known.contains(id)) {
                continue;
            } else {
                // Offered by this process from now on.
                record.insert(EventRecord::Session, ProcessSession::currentId());
            }
            record.insert(EventRecord::Status, EventRecord::StatusCancel);
            record.insert(EventRecord::Message, QString());
            const int at = record.value(EventRecord::UploadInfo).toString().isEmpty() ? -1 : handedOver.value(id, -1);
            if (at >= 0)
                records.replace(at, record);
            else
                records.append(record);
        }
        QSet<QString> keptAdded;
        trimmed = trimLocked(records, &keptAdded);
        // Kept for the abort pass before the resume records forget them.
        Operation::AbandonedUploads::abortLater(intents);
        if (!writeLocked(records)) {
            Operation::AbandonedUploads::release(trimmed, keptAdded);
            return;
        }
        noteGone(trimmed, droppedReason());
    }
    ResumeStore::instance().remove(ids);
    abortTrimmed(trimmed);
    emit addEvent();
}

void EventManager::claimContinuable()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    QJsonArray records = readLocked();
    const QString own = ProcessSession::currentId();
    bool claimed = false;
    for (int i = 0; i < records.size(); ++i) {
        QJsonObject record = records.at(i).toObject();
        if (record.value(EventRecord::Session).toString() == own || !canContinue(record))
            continue;
        // Offered here, so a window started meanwhile does not offer it too.
        record.insert(EventRecord::Session, own);
        records.replace(i, record);
        claimed = true;
    }
    if (claimed)
        writeLocked(records, false);
}

quint64 EventManager::resumeGeneration() const
{
    return m_resumeGeneration.load();
}

void EventManager::restoreInterruptedUploads()
{
    Operation::QueueOperationManager* queue = Operation::QueueOperationManager::instance();
    queue->clearInterruptedItems();
    const QJsonArray records = interruptedUploads();
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString path = record.value(EventRecord::Path).toString();
        queue->addInterruptedItem(path, QUuid(record.value(EventRecord::Id).toString()),
                                  static_cast<quint64>(QFileInfo(path).size()), 1, QJsonArray{record});
    }
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
