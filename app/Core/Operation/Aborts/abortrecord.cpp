/*
 * Classifies abort records by which fields hold text, and derives from them the strings that
 * identify an abort and the reduced copy that is kept. The intent test decides which form of key a
 * record gets, so both must agree on what counts as an empty upload id.
 */
#include "Core/Operation/Aborts/abortrecord.h"

#include "Core/eventrecord.h"

#include <QChar>
#include <QLatin1String>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

// A field that is absent or not a string reads as empty here.
bool AbortRecord::isIntent(const QJsonObject& record)
{
    return record.value(EventRecord::UploadInfo).toString().isEmpty()
           && !record.value(EventRecord::IntentTime).toString().isEmpty();
}

bool AbortRecord::isAbortable(const QJsonObject& record)
{
    return !record.value(EventRecord::UploadInfo).toString().isEmpty() || isIntent(record);
}

QString AbortRecord::placeOf(const QJsonObject& record)
{
    return record.value(EventRecord::CloudId).toString() + QLatin1Char('|')
           + record.value(EventRecord::CloudPath).toString();
}

// An intent gives "account|container/key|time", another record "account|upload id". The record
// should be abortable: with neither field set, records of one account would share "account|".
QString AbortRecord::keyOf(const QJsonObject& record)
{
    if (isIntent(record))
        return placeOf(record) + QLatin1Char('|') + record.value(EventRecord::IntentTime).toString();
    return record.value(EventRecord::CloudId).toString() + QLatin1Char('|')
           + record.value(EventRecord::UploadInfo).toString();
}

QJsonObject AbortRecord::stripped(const QJsonObject& record)
{
    QJsonObject kept;
    // An absent field gives an undefined value, which insert() does not store, so it stays absent
    // in the copy.
    for (const QLatin1String& key : {EventRecord::Id, EventRecord::Path, EventRecord::Type, EventRecord::CloudId,
                                     EventRecord::CloudPath, EventRecord::UploadInfo, EventRecord::IntentTime})
        kept.insert(key, record.value(key));
    // What the history's rows of the abort show beside it; records of earlier versions lack them.
    for (const QLatin1String& key :
         {EventRecord::Source, EventRecord::StorageName, EventRecord::Target, EventRecord::TargetName}) {
        if (record.contains(key))
            kept.insert(key, record.value(key));
    }
    if (record.contains(EventRecord::IssuedUploadInfo))
        kept.insert(EventRecord::IssuedUploadInfo, record.value(EventRecord::IssuedUploadInfo));
    return kept;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
