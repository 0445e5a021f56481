#include "Core/Operation/Aborts/keptaborts.h"

#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/apppaths.h"
#include "Core/filelock.h"
#include "Core/filestore.h"
#include "Core/writefailurenotice.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

const char* const FileName = "abandoned_uploads_VantixSkovel.json";

QMutex& fileMutex()
{
    static QMutex mutex;
    return mutex;
}

QJsonArray readLocked()
{
    QFile file(KeptAborts::filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool writeLocked(const QJsonArray& records)
{
    const QString path = KeptAborts::filePath();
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

} // namespace

QString KeptAborts::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

QJsonArray KeptAborts::read()
{
    QMutexLocker locker(&fileMutex());
    const FileLock shared(filePath());
    return readLocked();
}

QSet<QString> KeptAborts::keep(const QList<QJsonObject>& records, QSet<QString>* gained)
{
    QMutexLocker locker(&fileMutex());
    const FileLock shared(filePath());
    QJsonArray kept = readLocked();
    QSet<QString> known;
    for (const QJsonValue& value : qAsConst(kept))
        known.insert(AbortRecord::keyOf(value.toObject()));
    QSet<QString> onDisk;
    QSet<QString> added;
    for (const QJsonObject& record : records) {
        if (!AbortRecord::isAbortable(record))
            continue;
        const QString key = AbortRecord::keyOf(record);
        if (known.contains(key)) {
            onDisk.insert(key);
            continue;
        }
        known.insert(key);
        added.insert(key);
        kept.append(AbortRecord::stripped(record));
    }
    if (!added.isEmpty() && writeLocked(kept)) {
        onDisk.unite(added);
        if (gained)
            *gained = added;
    }
    return onDisk;
}

void KeptAborts::forget(const QSet<QString>& keys)
{
    if (keys.isEmpty())
        return;
    QMutexLocker locker(&fileMutex());
    const FileLock shared(filePath());
    const QJsonArray records = readLocked();
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        if (!keys.contains(AbortRecord::keyOf(value.toObject())))
            kept.append(value);
    }
    if (kept.size() != records.size())
        writeLocked(kept);
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
