#include "Swift/swiftrecords.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QVariant>

namespace NRQ {
namespace Cloud {
namespace Api {

ListingObjectOpenStack::ListingObjectOpenStack(const QJsonObject& entry)
{
    if (entry.contains(QStringLiteral("subdir"))) {
        setName(entry.value(QStringLiteral("subdir")).toString());
        setIsFolder(true);
        return;
    }
    setName(entry.value(QStringLiteral("name")).toString());
    setSize(static_cast<quint64>(entry.value(QStringLiteral("bytes")).toVariant().toLongLong()));
    setEtag(entry.value(QStringLiteral("hash")).toString().toUtf8());
    QDateTime modified = QDateTime::fromString(entry.value(QStringLiteral("last_modified")).toString(), Qt::ISODateWithMs);
    // Swift writes the UTC clock time without a zone mark.
    if (modified.isValid())
        modified.setTimeSpec(Qt::UTC);
    setLastModified(modified);
}

QByteArray MultipartListPartObjectOpenStack::text() const
{
    return QJsonDocument(json()).toJson(QJsonDocument::Indented);
}

MultipartListPartObjectOpenStack MultipartListPartObjectOpenStack::fromText(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return MultipartListPartObjectOpenStack(document.isObject() ? document.object() : QJsonObject());
}

namespace SwiftRecords {

QJsonObject uploadResult(const QString& path, qint64 size, const QMap<QByteArray, QByteArray>& responseHeaders)
{
    ListingObjectOpenStack record;
    // The name as given: a round trip through URL parsing would turn a "%" of the name
    // into "%25" and decode escapes the name really holds.
    record.setName(path);
    record.setSize(static_cast<quint64>(size));
    record.setEtag(responseHeaders.value("etag"));
    return record.json();
}

} // namespace SwiftRecords

} // namespace Api
} // namespace Cloud
} // namespace NRQ
