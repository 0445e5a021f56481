#include "Foundation/cloudtype.h"

namespace NRQ {
namespace Cloud {

QString cloudTypeName(Type type)
{
    return CloudTypeNames.value(type);
}

Type cloudTypeFromName(const QString& name)
{
    // Every converter of type names uses this rule: the first exact match in
    // ascending type order.
    for (auto it = CloudTypeNames.constBegin(); it != CloudTypeNames.constEnd(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return TypeNone;
}

} // namespace Cloud
} // namespace NRQ
