/*
 * Fills the shared listing and part records from B2's JSON objects, so that other code need not
 * know the B2 field names. The constructors do all the work and do not fail on missing fields:
 * text becomes empty and numbers become 0. Callers that depend on a value must check it
 * themselves.
 */
#include "B2/b2records.h"

#include <QDateTime>
#include <QJsonValue>

namespace NRQ {
namespace Cloud {
namespace Api {

quint64 b2Number(const QJsonValue& value)
{
    // The default of -1 marks a missing or non-numeric value, and negative numbers end the same
    // way: 1024 gives 1024, while "1024" as a string, null or -5 gives 0.
    const double number = value.toDouble(-1);
    return number >= 0 ? static_cast<quint64>(number) : 0;
}

ListingObjectBackBlaze::ListingObjectBackBlaze(const QJsonObject& file)
{
    setName(file.value(QStringLiteral("fileName")).toString());
    setEtag(file.value(QStringLiteral("contentSha1")).toString().toUtf8());
    setSize(b2Number(file.value(QStringLiteral("contentLength"))));
    // B2 gives milliseconds since 1970 in UTC; a missing timestamp therefore shows as the start of
    // 1970.
    setLastModified(QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(b2Number(file.value(QStringLiteral("uploadTimestamp")))), Qt::UTC));
    setIsFolder(file.value(QStringLiteral("action")).toString() == QLatin1String("folder"));
    setFileId(file.value(QStringLiteral("fileId")).toString().toUtf8());
}

ListingObjectBackBlaze::~ListingObjectBackBlaze() = default;

MultipartListPartObjectBackBlaze::MultipartListPartObjectBackBlaze(const QJsonObject& part)
{
    setEtag(part.value(QStringLiteral("contentSha1")).toString().toUtf8());
    setPartNumber(b2Number(part.value(QStringLiteral("partNumber"))));
    setSize(b2Number(part.value(QStringLiteral("contentLength"))));
}

MultipartListPartObjectBackBlaze::~MultipartListPartObjectBackBlaze() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
