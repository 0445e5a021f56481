/*
 * Fills one JSON record from the account's settings and the failed path; nothing is stored here,
 * so the caller has to pass the result on.
 */
#include "Core/Operation/itemfailure.h"

#include "Core/accountkeys.h"
#include "Core/eventrecord.h"

#include <QDateTime>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

QJsonObject itemFailure(const QVariantMap& settings, const QString& path, const QString& type, int code,
                        const QString& message)
{
    QJsonObject record;
    // No operation exists whose id could be used, so each record gets a fresh one.
    record.insert(EventRecord::Id, QUuid::createUuid().toString());
    record.insert(EventRecord::Path, path);
    record.insert(EventRecord::Type, type);
    record.insert(EventRecord::Source, settings.value(AccountKey::CloudType).toString());
    record.insert(EventRecord::StorageName, settings.value(AccountKey::Name).toString());
    // The kind is read from the path's spelling alone: "docs/" is a folder, "docs/a.txt" a file.
    record.insert(EventRecord::IsFile, !path.endsWith(QLatin1Char('/')));
    record.insert(EventRecord::Status, EventRecord::StatusError);
    record.insert(EventRecord::Message, message);
    if (code != 0)
        record.insert(EventRecord::Code, code);
    record.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    return record;
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
