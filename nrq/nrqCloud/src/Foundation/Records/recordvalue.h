#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace RecordValue {

/// Reads a size or count written either as a JSON number or as decimal text; 0 when it does not convert.
quint64 toUInt64(const QJsonValue& value);

/// The text a byte field is stored as: its UTF-8 up to the first zero byte, never a null string.
QString fromBytes(const QByteArray& bytes);

} // namespace RecordValue
} // namespace Api
} // namespace Cloud
} // namespace NRQ
