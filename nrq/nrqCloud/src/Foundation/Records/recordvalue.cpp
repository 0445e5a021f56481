#include "Foundation/Records/recordvalue.h"

#include <QVariant>

#include <cmath>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace RecordValue {

quint64 toUInt64(const QJsonValue& value)
{
    if (value.isDouble()) {
        // A negative or huge number would wrap through the variant conversion.
        const double number = std::round(value.toDouble());
        if (!std::isfinite(number) || number < 0.0 || number >= 18446744073709551616.0)
            return 0;
        return static_cast<quint64>(number);
    }
    return value.toVariant().toULongLong();
}

QString fromBytes(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace RecordValue
} // namespace Api
} // namespace Cloud
} // namespace NRQ
