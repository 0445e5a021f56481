#include "Core/resumestore.h"

#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Core/filestore.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const char* const FileName = "uploads_VantixSkovel.json";
// Marks the records of this process: they are not left over while it runs.
const QLatin1String SessionKey("Session");

QString session()
{
    static const QString id = QUuid::createUuid().toString();
    return id;
}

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

QJsonArray ResumeStore::readLocked() const
{
    QFile file(filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QJsonArray();
    // The file is only ever replaced whole: what does not parse was never written by this.
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool ResumeStore::writeLocked(const QJsonArray& records) const
{
    const QString path = filePath();
    QString error;
    if (path.isEmpty() || !FileStore::replace(path, QJsonDocument(records).toJson(QJsonDocument::Indented), 0600, &error)) {
        NrqDebug("SKV").error() << "Error on write resume records, path:" << path << "message:" << error;
        return false;
    }
    return true;
}

bool ResumeStore::write(const QJsonObject& record)
{
    QJsonObject marked = record;
    marked.insert(SessionKey, session());
    const QString id = record.value(EventRecord::Id).toString();
    QMutexLocker locker(&m_mutex);
    QJsonArray records = readLocked();
    bool replaced = false;
    for (int i = 0; i < records.size() && !replaced; ++i) {
        if (records.at(i).toObject().value(EventRecord::Id).toString() == id) {
            records.replace(i, marked);
            replaced = true;
        }
    }
    if (!replaced)
        records.append(marked);
    return writeLocked(records);
}

void ResumeStore::remove(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    const QJsonArray records = readLocked();
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        if (!ids.contains(value.toObject().value(EventRecord::Id).toString()))
            kept.append(value);
    }
    if (kept.size() != records.size())
        writeLocked(kept);
}

QList<QJsonObject> ResumeStore::leftovers()
{
    QMutexLocker locker(&m_mutex);
    QList<QJsonObject> found;
    for (const QJsonValue& value : readLocked()) {
        QJsonObject record = value.toObject();
        if (record.value(SessionKey).toString() == session())
            continue;
        record.remove(SessionKey);
        found.append(record);
    }
    return found;
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
