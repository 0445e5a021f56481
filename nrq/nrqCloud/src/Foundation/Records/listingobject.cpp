#include "Foundation/Records/listingobject.h"

#include "Foundation/Records/recordvalue.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {
const QString NameKey = QStringLiteral("Name");
const QString LastModifiedKey = QStringLiteral("TagLastModified");
const QString SizeKey = QStringLiteral("Size");
const QString EtagKey = QStringLiteral("Etag");
const QString IsFolderKey = QStringLiteral("isFolder");
const QString FileIdKey = QStringLiteral("fileId");
} // namespace

ListingObject::ListingObject() = default;

ListingObject::ListingObject(const QJsonObject& json)
    : m_json(json)
{
}

ListingObject::ListingObject(const QString& name, const QDateTime& lastModified, quint64 size,
                             const QByteArray& fileId, const QByteArray& etag, bool isFolder)
{
    setName(name);
    if (!lastModified.isNull())
        setLastModified(lastModified);
    setSize(size);
    if (!fileId.isEmpty())
        setFileId(fileId);
    if (!etag.isEmpty())
        setEtag(etag);
    setIsFolder(isFolder);
}

ListingObject::~ListingObject() = default;

void ListingObject::setName(const QString& name)
{
    m_json.insert(NameKey, name);
}

void ListingObject::setLastModified(const QDateTime& lastModified)
{
    // Explicit ISO form: the variant's text would keep milliseconds, the record holds whole seconds.
    if (lastModified.isValid())
        m_json.insert(LastModifiedKey, lastModified.toString(Qt::ISODate));
    else
        m_json.insert(LastModifiedKey, QJsonValue(QJsonValue::Null));
}

void ListingObject::setSize(quint64 size)
{
    m_json.insert(SizeKey, static_cast<double>(size));
}

void ListingObject::setFileId(const QByteArray& fileId)
{
    m_json.insert(FileIdKey, RecordValue::fromBytes(fileId));
}

void ListingObject::setEtag(const QByteArray& etag)
{
    m_json.insert(EtagKey, RecordValue::fromBytes(etag));
}

void ListingObject::setIsFolder(bool isFolder)
{
    m_json.insert(IsFolderKey, isFolder);
}

QString ListingObject::name() const
{
    return m_json.value(NameKey).toString();
}

QDateTime ListingObject::lastModified() const
{
    const QJsonValue value = m_json.value(LastModifiedKey);
    if (!value.isString())
        return QDateTime();
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

quint64 ListingObject::size() const
{
    return RecordValue::toUInt64(m_json.value(SizeKey));
}

QByteArray ListingObject::eTag() const
{
    return m_json.value(EtagKey).toString().toUtf8();
}

QByteArray ListingObject::fileId() const
{
    return m_json.value(FileIdKey).toString().toUtf8();
}

bool ListingObject::isFolder() const
{
    return m_json.value(IsFolderKey).toBool(false);
}

const QJsonObject& ListingObject::json() const
{
    return m_json;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
