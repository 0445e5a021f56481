// Azure blob listing: one page of blobs and blob prefixes, with the marker of the next.

#include "Azure/azurenameencoding.h"
#include "Azure/azurerecords.h"
#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include <QJsonArray>
#include <QLocale>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// "Mon, 27 Mar 2017 14:05:09 GMT": the clock reading in UTC. The service writes English
// names, so they are read in the C locale whatever the user's locale is.
QDateTime lastModified(QString text)
{
    // The format below has no zone, so the last four characters, " GMT", go first: "Mon, 27 Mar
    // 2017 14:05:09" remains. An empty text stays empty and ends as an invalid date.
    text.chop(4);
    QDateTime time = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The parsed time counts as local. Setting the spec relabels it without moving the clock, so
    // 14:05:09 stays 14:05:09, where a conversion to UTC would shift it by the machine's offset.
    time.setTimeSpec(Qt::UTC);
    return time;
}

// A missing Properties element is a null element, from which childText reads empty texts; the
// record then has size 0, no etag and an invalid date instead of failing.
ListingObjectAzureBlob readBlob(const QDomElement& blob)
{
    const QDomElement properties = blob.firstChildElement(QStringLiteral("Properties"));
    ListingObjectAzureBlob record;
    record.setName(AzureXml::childText(blob, QStringLiteral("Name")));
    record.setEtag(AzureXml::childText(properties, QStringLiteral("Etag")).toUtf8());
    record.setSize(AzureXml::childText(properties, QStringLiteral("Content-Length")).toULongLong());
    record.setLastModified(lastModified(AzureXml::childText(properties, QStringLiteral("Last-Modified"))));
    return record;
}

ListingObjectAzureBlob readPrefix(const QDomElement& prefix)
{
    ListingObjectAzureBlob record;
    record.setName(AzureXml::childText(prefix, QStringLiteral("Name")));
    record.setIsFolder(true);
    return record;
}

} // namespace

// The marker goes both ways: pass it empty for the first page, then hand back what the call left
// in it, until it comes back empty.
QJsonDocument CloudAzureBlob::listing(const QString& container, const QString& prefix, QString& marker,
                                      const QString& delimiter, ushort maxCount)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("comp"), QStringLiteral("list"));
    if (!delimiter.isEmpty())
        query.addQueryItem(QStringLiteral("delimiter"), queryText(delimiter));
    if (!marker.isEmpty())
        query.addQueryItem(QStringLiteral("marker"), queryText(marker));
    query.addQueryItem(QStringLiteral("maxresults"), QString::number(maxCount));
    // One leading slash is dropped, so "/a/b" asks for names that begin with "a/b".
    if (!prefix.isEmpty())
        query.addQueryItem(QStringLiteral("prefix"),
                           queryText(prefix.startsWith(QLatin1Char('/')) ? prefix.mid(1) : prefix));
    query.addQueryItem(QStringLiteral("restype"), QStringLiteral("container"));

    CloudAzureBlobPrivate::Headers headers;
    headers.insert(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html"));
    QByteArray body;
    d->get(container, QString(), query, headers, body, QUuid());

    const QDomDocument document = AzureXml::requireDocument(body);
    const QDomElement root = document.firstChildElement(QStringLiteral("EnumerationResults"));
    const QDomElement blobs = root.firstChildElement(QStringLiteral("Blobs"));
    QJsonArray result;
    // Blobs and prefixes keep the order in which the reply mixes them; elements of other names are
    // passed over.
    for (QDomElement entry = blobs.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
        if (entry.tagName() == QLatin1String("Blob"))
            result.append(readBlob(entry).json());
        else if (entry.tagName() == QLatin1String("BlobPrefix"))
            result.append(readPrefix(entry).json());
    }
    // Written only once the reply has been parsed: if the request or the parsing throws, the
    // caller still holds the old marker and can ask for the same page again.
    marker = AzureXml::childText(root, QStringLiteral("NextMarker"));
    return QJsonDocument(result);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
