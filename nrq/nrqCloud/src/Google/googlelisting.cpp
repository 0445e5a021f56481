// Object listing of a Google bucket: marker paging, objects then common prefixes.

#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"
#include "Google/googlerecords.h"
#include "Google/googlexml.h"

#include "Foundation/Utility/uriencoding.h"

#include <QJsonArray>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Query values go out fully encoded: Qt would leave "+", "&" or a "%" escape of the
// text as they are, and the service would read another value.
void addItem(QUrlQuery& query, const QString& key, const QString& value)
{
    query.addQueryItem(key, QString::fromLatin1(Utility::uriEncode(value, true)));
}

bool hasChildText(const QDomElement& parent, const QString& name)
{
    return !parent.firstChildElement(name).firstChild().isNull();
}

QJsonObject objectEntry(const QDomElement& contents)
{
    ListingObjectGoogle entry;
    QString name = GoogleXml::childText(contents, QStringLiteral("Key"));
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    entry.setName(name);
    if (hasChildText(contents, QStringLiteral("Size")))
        entry.setSize(static_cast<quint64>(qMax<qint64>(
            0, GoogleXml::childText(contents, QStringLiteral("Size")).toLongLong())));
    entry.setEtag(GoogleXml::childText(contents, QStringLiteral("ETag")).toUtf8());
    if (hasChildText(contents, QStringLiteral("LastModified"))) {
        QDateTime modified =
            QDateTime::fromString(GoogleXml::childText(contents, QStringLiteral("LastModified")), Qt::ISODateWithMs);
        // The clock time is UTC as written; only the zone mark is set.
        modified.setTimeSpec(Qt::UTC);
        entry.setLastModified(modified);
    }
    return entry.json();
}

QJsonObject folderEntry(const QDomElement& prefixes)
{
    ListingObjectGoogle entry;
    entry.setName(GoogleXml::childText(prefixes, QStringLiteral("Prefix")));
    entry.setIsFolder(true);
    return entry.json();
}

// Where the next page starts: the reply's NextMarker or, when a truncated page names
// none, the last key or prefix it holds, so that no entry is lost.
QString nextMarker(const QDomElement& root)
{
    if (!root.firstChildElement(QStringLiteral("NextMarker")).isNull())
        return GoogleXml::childText(root, QStringLiteral("NextMarker"));
    // Keys and prefixes are ordered by their UTF-8 bytes.
    const QString key = GoogleXml::childText(root.lastChildElement(QStringLiteral("Contents")), QStringLiteral("Key"));
    const QString prefix =
        GoogleXml::childText(root.lastChildElement(QStringLiteral("CommonPrefixes")), QStringLiteral("Prefix"));
    return prefix.toUtf8() > key.toUtf8() ? prefix : key;
}

} // namespace

QJsonDocument CloudGoogleStorage::listing(const QString& container, const QString& prefix, QString& marker,
                                          const QString& delimiter, ushort maxCount)
{
    QString requestPrefix = prefix;
    if (requestPrefix.startsWith(QLatin1Char('/')))
        requestPrefix.remove(0, 1);

    QUrlQuery query;
    if (!marker.isEmpty())
        addItem(query, QStringLiteral("marker"), marker);
    if (!delimiter.isEmpty())
        addItem(query, QStringLiteral("delimiter"), delimiter);
    query.addQueryItem(QStringLiteral("max-keys"), QString::number(maxCount));
    addItem(query, QStringLiteral("prefix"), requestPrefix);

    CloudGoogleStoragePrivate::Headers headers;
    QByteArray body;
    d->get(container, QStringLiteral("/"), query, headers, body, QUuid());
    const QDomDocument document = GoogleXml::requireDocument(body);
    const QDomElement root = document.firstChildElement(QStringLiteral("ListBucketResult"));

    if (GoogleXml::childText(root, QStringLiteral("IsTruncated")) == QLatin1String("true"))
        marker = nextMarker(root);
    else
        marker = QString();

    QJsonArray entries;
    for (QDomElement contents = root.firstChildElement(QStringLiteral("Contents")); !contents.isNull();
         contents = contents.nextSiblingElement(QStringLiteral("Contents")))
        entries.append(objectEntry(contents));
    for (QDomElement prefixes = root.firstChildElement(QStringLiteral("CommonPrefixes")); !prefixes.isNull();
         prefixes = prefixes.nextSiblingElement(QStringLiteral("CommonPrefixes")))
        entries.append(folderEntry(prefixes));
    return QJsonDocument(entries);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
