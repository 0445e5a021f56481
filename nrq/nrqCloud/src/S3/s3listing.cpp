// Object listing of an S3 bucket (marker paging) and the reader of S3 entry elements.

#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace S3Xml {

bool parse(const QByteArray& body, QDomDocument& document, QString& errorMessage)
{
    return document.setContent(body, false, &errorMessage);
}

QDomDocument requireDocument(const QByteArray& body, const char* warning, const char* bodyLabel)
{
    QDomDocument document;
    QString errorMessage;
    if (!parse(body, document, errorMessage)) {
        NrqDebug("NRC").warning() << warning << errorMessage;
        if (bodyLabel)
            NrqDebug("NRC").infoH() << bodyLabel << LogMask::body(body);
        else
            NrqDebug("NRC").infoH() << LogMask::body(body);
        throw Exception::InvalidData(body);
    }
    return document;
}

QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).firstChild().nodeValue();
}

bool hasChildText(const QDomElement& parent, const QString& name)
{
    return !parent.firstChildElement(name).firstChild().isNull();
}

ListingObjectAmazon readListingObject(const QDomElement& element)
{
    ListingObjectAmazon entry;
    QString name = childText(element, QStringLiteral("Key"));
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        entry.setIsFolder(true);
    entry.setName(name);
    if (hasChildText(element, QStringLiteral("Size")))
        entry.setSize(childText(element, QStringLiteral("Size")).toULongLong());
    entry.setEtag(childText(element, QStringLiteral("ETag")).toUtf8());
    if (hasChildText(element, QStringLiteral("LastModified"))) {
        QDateTime modified =
            QDateTime::fromString(childText(element, QStringLiteral("LastModified")), Qt::ISODateWithMs);
        // The clock time is UTC as written; only the zone mark is set.
        modified.setTimeSpec(Qt::UTC);
        entry.setLastModified(modified);
    }
    return entry;
}

} // namespace S3Xml

QJsonDocument CloudAmazonS3Like::listing(const QString& container, const QString& prefix,
                                         QString& marker, const QString& delimiter, ushort maxCount)
{
    QString requestPrefix = prefix;
    if (requestPrefix.startsWith(QLatin1Char('/')))
        requestPrefix.remove(0, 1);

    QUrlQuery query;
    if (!delimiter.isEmpty())
        query.addQueryItem(QStringLiteral("delimiter"), delimiter);
    if (!marker.isEmpty()) {
        QString requestMarker = marker;
        if (requestMarker.startsWith(QLatin1Char('/')))
            requestMarker.remove(0, 1);
        query.addQueryItem(QStringLiteral("marker"), requestMarker);
    }
    query.addQueryItem(QStringLiteral("max-keys"), QString::number(maxCount));
    query.addQueryItem(QStringLiteral("prefix"), requestPrefix);

    CloudAmazonS3LikePrivate::Headers headers;
    QByteArray body;
    m_d->get(container, QStringLiteral("/"), query, headers, true, body, QUuid());

    const QDomDocument document =
        S3Xml::requireDocument(body, "error on result content format:", "content:");

    const QDomElement root = document.firstChildElement(QStringLiteral("ListBucketResult"));
    if (root.isNull()) {
        // Any other document would pass for an empty folder.
        NrqDebug("NRC").warning() << "Listing reply without ListBucketResult:" << LogMask::body(body);
        throw Exception::InvalidData(body);
    }
    const bool truncated = S3Xml::childText(root, QStringLiteral("IsTruncated")) == QLatin1String("true");
    QString nextMarker = truncated ? S3Xml::childText(root, QStringLiteral("NextMarker")) : QString();

    QJsonArray entries;
    QString lastKey;
    QByteArray lastRawKey;
    for (QDomElement item = root.firstChildElement(QStringLiteral("Contents")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("Contents"))) {
        const ListingObjectAmazon entry = S3Xml::readListingObject(item);
        lastKey = entry.name();
        lastRawKey = S3Xml::childText(item, QStringLiteral("Key")).toUtf8();
        entries.append(entry.json());
    }
    QString lastPrefix;
    for (QDomElement item = root.firstChildElement(QStringLiteral("CommonPrefixes")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("CommonPrefixes"))) {
        ListingObjectAmazon entry;
        lastPrefix = S3Xml::childText(item, QStringLiteral("Prefix"));
        entry.setName(lastPrefix);
        entry.setIsFolder(true);
        entries.append(entry.json());
    }

    if (truncated && nextMarker.isEmpty()) {
        // The service pages keys and prefixes in one byte order: continue after whichever
        // came last, or the next page repeats what this one already held.
        if (lastPrefix.isEmpty() || (!lastKey.isEmpty() && lastRawKey > lastPrefix.toUtf8()))
            nextMarker = lastKey;
        else
            nextMarker = lastPrefix;
    }
    marker = nextMarker;
    return QJsonDocument(entries);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
