// One page of a container listing in Swift's JSON form.

#include "Swift/cloudopenstack.h"

#include "Swift/cloudopenstackprivate.h"
#include "Swift/swiftpath.h"
#include "Swift/swiftrecords.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QJsonParseError>

namespace NRQ {
namespace Cloud {
namespace Api {

// Fetches one page and uses marker both ways: it goes in as the name to continue after and comes
// back as the name of this page's last entry. An empty page clears it, so a caller walks the
// listing by passing the same variable again until it is empty.
QJsonDocument CloudOpenStack::listing(const QString& container, const QString& prefix, QString& marker,
                                      const QString& delimiter, ushort maxCount)
{
    SwiftPath::requireContainerName(container);
    QUrlQuery query;
    // Listed object names carry no leading slash, so one is cut from the prefix: "/docs/" is sent
    // as "docs/".
    if (!prefix.isEmpty())
        query.addQueryItem(QStringLiteral("prefix"),
                           SwiftPath::queryText(prefix.startsWith(QLatin1Char('/')) ? prefix.mid(1) : prefix));
    query.addQueryItem(QStringLiteral("limit"), QString::number(maxCount));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    if (!delimiter.isEmpty())
        query.addQueryItem(QStringLiteral("delimiter"), SwiftPath::queryText(delimiter));
    if (!marker.isEmpty())
        query.addQueryItem(QStringLiteral("marker"), SwiftPath::queryText(marker));

    CloudOpenStackPrivate::Headers headers;
    QByteArray body;
    m_d->get(container, QStringLiteral("/"), query, headers, body, QUuid());
    NrqDebug("NRC").debug() << LogMask::body(body);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // The parse error has to be part of the test, so that a valid empty array passes as an empty
    // page and is not refused as bad data.
    if (document.isEmpty() && error.error != QJsonParseError::NoError) {
        NrqDebug("NRC").error() << "Error on pare request result. In not json:" << error.errorString();
        NrqDebug("NRC").debug() << "Parse data:" << LogMask::body(body);
        throw Exception::InvalidData(body);
    }

    QJsonArray result;
    const QJsonArray entries = document.array();
    for (const QJsonValue& entry : entries)
        result.append(ListingObjectOpenStack(entry.toObject()).json());
    // Taken from the raw last entry. With a delimiter that may be a "subdir" entry, whose text
    // then serves as the marker.
    marker = entries.isEmpty() ? QString() : ListingObjectOpenStack(entries.last().toObject()).name();
    return QJsonDocument(result);
}

// Lists flat, since no delimiter is passed: objects in nested folders are included. The folder is
// a plain text prefix, so "docs" also matches "docs2/a". The end shows only as an empty page: 2500
// objects in full pages take four requests, for 1000, 1000, 500 and 0 entries.
QJsonArray CloudOpenStack::listFolder(const QString& container, const QString& folder)
{
    QJsonArray all;
    QString marker;
    do {
        const QString before = marker;
        for (const QJsonValue& entry : listing(container, folder, marker, QString(), 1000).array())
            all.append(entry);
        // A page that does not move the marker would be asked for again and again.
        if (!marker.isEmpty() && marker == before)
            break;
    } while (!marker.isEmpty());
    return all;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
