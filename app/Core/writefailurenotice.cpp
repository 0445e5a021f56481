/*
 * Turns a failed write into an error record for the operation manager. One mutex covers the
 * look-up, the hand-over and the insert into the shared set, so two threads failing on the same
 * file cannot both be counted.
 */
#include "Core/writefailurenotice.h"

#include "Core/Operation/operationmanager.h"
#include "Core/eventrecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {

void WriteFailureNotice::report(const QString& path, const QString& reason, const QString& consequence)
{
    static QMutex mutex;
    static QSet<QString> told;
    QMutexLocker locker(&mutex);
    // The path alone is the key: a second failure with another reason stays silent, and failures
    // reported with an empty path share one entry.
    if (told.contains(path))
        return;
    QJsonObject record;
    record.insert(EventRecord::Id, QUuid::createUuid().toString());
    record.insert(EventRecord::Path, path);
    record.insert(EventRecord::IsFile, true);
    record.insert(EventRecord::Status, EventRecord::StatusError);
    record.insert(EventRecord::Message,
                  QObject::tr("%1 cannot be written: %2. %3")
                      .arg(path.isEmpty() ? QObject::tr("A file of the application's records") : path, reason,
                           consequence));
    record.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    // Told once it is counted: before the window's manager exists, a later failure tells it.
    if (Operation::OperationManager::reportError(record))
        told.insert(path);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
