#include "Foundation/Records/multipartlistpartobject.h"

#include "Foundation/Records/recordvalue.h"

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {
const QString PartNumberKey = QStringLiteral("PartNumber");
const QString EtagKey = QStringLiteral("ETag");
const QString SizeKey = QStringLiteral("Size");
} // namespace

MultipartListPartObject::MultipartListPartObject() = default;

MultipartListPartObject::MultipartListPartObject(const QJsonObject& json)
    : m_json(json)
{
}

MultipartListPartObject::~MultipartListPartObject() = default;

// Numbers are kept as decimal text so that sizes above 2^53 survive the JSON double.
void MultipartListPartObject::setPartNumber(quint64 partNumber)
{
    m_json.insert(PartNumberKey, QString::number(partNumber));
}

void MultipartListPartObject::setSize(quint64 size)
{
    m_json.insert(SizeKey, QString::number(size));
}

void MultipartListPartObject::setEtag(const QByteArray& etag)
{
    m_json.insert(EtagKey, RecordValue::fromBytes(etag));
}

quint64 MultipartListPartObject::partNumber() const
{
    return RecordValue::toUInt64(m_json.value(PartNumberKey));
}

quint64 MultipartListPartObject::size() const
{
    return RecordValue::toUInt64(m_json.value(SizeKey));
}

QByteArray MultipartListPartObject::eTag() const
{
    return m_json.value(EtagKey).toString().toUtf8();
}

const QJsonObject& MultipartListPartObject::json() const
{
    return m_json;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
