#include "Utility/uuid2string.h"

#include <QUuid>

namespace NRQ {
namespace Utitlity {

QString Uuid2String::classic(const QUuid& uuid)
{
    return uuid.toString();
}

QString Uuid2String::windows(const QUuid& uuid)
{
    const QString braced = uuid.toString();
    return braced.mid(1, braced.size() - 2);
}

} // namespace Utitlity
} // namespace NRQ
