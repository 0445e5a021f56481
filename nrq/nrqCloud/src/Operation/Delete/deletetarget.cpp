/*
 * Decides whether listing records name something that may be deleted.
 */
#include "Operation/Delete/deletetarget.h"

#include <QString>

namespace NRQ {
namespace Cloud {

bool DeleteTarget::isNamed(const QJsonObject& object)
{
    const QJsonValue name = object.value(QStringLiteral("Name"));
    if (!name.isString())
        return false;
    const QString text = name.toString();
    // One character other than a slash is enough: "/a/" passes at the "a", while "" and "//" run
    // through and are refused.
    for (const QChar c : text) {
        if (c != QLatin1Char('/'))
            return true;
    }
    return false;
}

bool DeleteTarget::allNamed(const QJsonArray& objects)
{
    for (const QJsonValue& entry : objects) {
        if (!entry.isObject() || !isNamed(entry.toObject()))
            return false;
    }
    // An empty list also ends up here.
    return true;
}

} // namespace Cloud
} // namespace NRQ
