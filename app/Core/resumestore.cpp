/*
 * Keeps upload records as one JSON array in a file; a change reads the whole array, edits it in
 * memory and replaces the file. The methods that reach the records take the mutex and then the
 * FileLock before they call readLocked() or writeLocked(), which take neither. replace() stamps a
 * record with this process's session id, and leftovers() uses that stamp to tell abandoned records
 * from those whose process still runs.
 */
#include "Core/resumestore.h"

#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Core/filelock.h"
#include "Core/filestore.h"
#include "Core/processsession.h"
#include "Core/writefailurenotice.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QObject>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const char* const FileName = "uploads_VantixSkovel.json";

} // namespace

ResumeStore& ResumeStore::instance()
{
    static ResumeStore store;
    return store;
}

QString ResumeStore::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

// Both locks must be held by the caller. A missing file, one that cannot be opened and one that
// holds no JSON array all read as an empty array.
QJsonArray ResumeStore::readLocked() const
{
    QFile file(filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QJsonArray();
    // The file is only ever replaced whole: what does not parse was never written by this.
    return QJsonDocument::fromJson(file.readAll()).array();
}

// A failure is logged and reported as a notice here, so it is not lost when a caller such as
// remove() passes no error and ignores the result.
bool ResumeStore::writeLocked(const QJsonArray& records, QString* error) const
{
    const QString path = filePath();
    QString reason;
    if (path.isEmpty()) {
        reason = QObject::tr("no folder for the application's records");
    } else if (!FileStore::replace(path, QJsonDocument(records).toJson(QJsonDocument::Indented), 0600, &reason)) {
        if (reason.isEmpty())
            reason = QObject::tr("the file could not be replaced");
    } else {
        return true;
    }
    NrqDebug("SKV").error() << "Error on write resume records, path:" << path << "message:" << reason;
    WriteFailureNotice::report(path, reason,
                               QObject::tr("Multipart uploads are not begun while it cannot be written, and one "
                                           "cut off by a crash may not be found again."));
    // Without a path the reason stands alone, as there is nothing to put before the colon.
    if (error)
        *error = path.isEmpty() ? reason : QObject::tr("%1: %2").arg(path, reason);
    return false;
}

bool ResumeStore::write(const QJsonObject& record, QString* error)
{
    // Passing the record's own id as the replaced one leaves a single id to match.
    return replace(record.value(EventRecord::Id).toString(), record, error);
}

bool ResumeStore::replace(const QString& replaced, const QJsonObject& record, QString* error)
{
    // Another window would adopt the record of a running upload as left over.
    if (!ProcessSession::isHeld()) {
        // Only the first refusal in this process is logged; each refused call still fills error
        // and returns false.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            NrqDebug("SKV").error() << "Error on write resume records, path:" << filePath()
                                    << "message:" << "this window holds no session lock";
        if (error)
            *error = QObject::tr("%1: this window holds no session lock").arg(filePath());
        return false;
    }
    QJsonObject marked = record;
    // Not left over while this process runs.
    marked.insert(EventRecord::Session, ProcessSession::currentId());
    const QString id = record.value(EventRecord::Id).toString();
    // The mutex keeps out this process's threads, the file lock its other processes. Both span the
    // read and the write, since a record added between the two would otherwise be lost.
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    QJsonArray records;
    bool placed = false;
    for (const QJsonValue& value : readLocked()) {
        const QString at = value.toObject().value(EventRecord::Id).toString();
        if (at != id && at != replaced) {
            // The first match of either id gives its place to the new record and later matches are
            // dropped: with A replaced by a record of id B, the stored A, B, C become B, C.
            records.append(value);
        } else if (!placed) {
            records.append(marked);
            placed = true;
        }
    }
    if (!placed)
        records.append(marked);
    return writeLocked(records, error);
}

void ResumeStore::remove(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    const QJsonArray records = readLocked();
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        if (!ids.contains(value.toObject().value(EventRecord::Id).toString()))
            kept.append(value);
    }
    // Equal sizes mean that no id matched, so the file need not be written.
    if (kept.size() != records.size())
        writeLocked(kept);
}

// Only reads the file: a record is found again by the next call until remove() drops it or
// replace() stamps it with this process's id.
QList<QJsonObject> ResumeStore::leftovers()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    QList<QJsonObject> found;
    for (const QJsonValue& value : readLocked()) {
        QJsonObject record = value.toObject();
        // Another window's upload still runs: it is that process's to continue or abort.
        const QString session = record.value(EventRecord::Session).toString();
        // The own id needs its own test, because isOtherRunning() answers false for it and this
        // process's running uploads would pass as left over. A record without a session does count
        // as left over.
        if (session == ProcessSession::currentId() || ProcessSession::isOtherRunning(session))
            continue;
        record.remove(EventRecord::Session);
        found.append(record);
    }
    return found;
}

QList<QJsonObject> ResumeStore::all()
{
    QMutexLocker locker(&m_mutex);
    const FileLock shared(filePath());
    QList<QJsonObject> found;
    for (const QJsonValue& value : readLocked())
        found.append(value.toObject());
    return found;
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
