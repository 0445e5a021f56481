#include "Core/Operation/Aborts/keptaborts.h"

#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/apppaths.h"
#include "Core/filelock.h"
#include "Core/filestore.h"
#include "Core/writefailurenotice.h"
#include "Log/nrqdebug.h"

#include <QChar>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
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

// The file held content that could not be read, nor copied aside: writing over it would
// lose the aborts it holds. Guarded by fileMutex().
bool fileUnsafe = false;

// Where a JSON string that begins at from (its opening quote) ends: the index after its
// closing quote, or -1 when the content ends first.
int endOfString(const QByteArray& content, int from)
{
    for (int i = from + 1; i < content.size(); ++i) {
        if (content.at(i) == '\\')
            ++i;
        else if (content.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// Where the object that begins at from ends: the index after its closing brace, or -1.
int endOfObject(const QByteArray& content, int from)
{
    int depth = 0;
    for (int i = from; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c == '"') {
            i = endOfString(content, i);
            if (i < 0)
                return -1;
            --i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return -1;
}

int skipSpace(const QByteArray& content, int at)
{
    while (at < content.size() && QChar::isSpace(uchar(content.at(at))))
        ++at;
    return at;
}

// The records of a damaged file that are still whole: the abort records of its array up to
// where the damage begins (a file cut short by a full disk or a crash keeps its first ones).
QJsonArray readableRecords(const QByteArray& content)
{
    QJsonArray records;
    int at = skipSpace(content, 0);
    if (at >= content.size() || content.at(at) != '[')
        return records;
    at = skipSpace(content, at + 1);
    while (at < content.size() && content.at(at) == '{') {
        const int end = endOfObject(content, at);
        if (end < 0)
            break;
        const QJsonDocument document = QJsonDocument::fromJson(content.mid(at, end - at));
        if (!document.isObject())
            break;
        if (AbortRecord::isAbortable(document.object()))
            records.append(document.object());
        at = skipSpace(content, end);
        if (at >= content.size() || content.at(at) != ',')
            break;
        at = skipSpace(content, at + 1);
    }
    return records;
}

bool writeLocked(const QJsonArray& records);

QJsonArray readLocked()
{
    const QString path = KeptAborts::filePath();
    QFile file(path);
    if (!file.exists()) {
        fileUnsafe = false;
        return QJsonArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // Not written over: what it holds may be read once it can be opened again.
        NrqDebug("SKV").error() << "Error on read abandoned uploads, path:" << path << "message:" << file.errorString();
        fileUnsafe = true;
        return QJsonArray();
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (content.trimmed().isEmpty() || (error.error == QJsonParseError::NoError && document.isArray())) {
        fileUnsafe = false;
        return document.array();
    }
    // The damaged content is copied aside before anything may write over it; the file then
    // holds what could be read of it.
    const QJsonArray readable = readableRecords(content);
    QString reason;
    const QString aside = FileStore::keepAside(path, content, &reason);
    if (aside.isEmpty()) {
        NrqDebug("SKV").error() << "Abandoned uploads file is damaged and not copied aside, path:" << path
                                << "message:" << reason << "records read from it:" << readable.size();
        fileUnsafe = true;
        return readable;
    }
    NrqDebug("SKV").warning() << "Abandoned uploads file is damaged, its content copied aside, path:" << path
                              << "copy:" << aside << "records read from it:" << readable.size();
    fileUnsafe = false;
    writeLocked(readable);
    return readable;
}

bool writeLocked(const QJsonArray& records)
{
    const QString path = KeptAborts::filePath();
    QString error;
    if (fileUnsafe)
        error = QObject::tr("its damaged content could not be copied aside");
    else if (path.isEmpty())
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

bool KeptAborts::holds(const QString& key)
{
    QMutexLocker locker(&fileMutex());
    const FileLock shared(filePath());
    for (const QJsonValue& value : readLocked()) {
        if (AbortRecord::keyOf(value.toObject()) == key)
            return true;
    }
    return false;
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
