#include "Google/googlerecords.h"

#include "Google/googleheaders.h"

namespace NRQ {
namespace Cloud {
namespace Api {

QJsonObject uploadResultObject(const QString& path, qint64 size, const QMap<QByteArray, QByteArray>& replyHeaders)
{
    ListingObjectGoogle record;
    // The path as given: a round trip through URL parsing would decode escapes the name
    // really holds ("%41" would read "A") and cut it at a "#" or "?".
    record.setName(path);
    record.setSize(static_cast<quint64>(qMax<qint64>(size, 0)));
    record.setEtag(replyHeaders.value(GoogleHeader::ReplyEtag));
    return record.json();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
