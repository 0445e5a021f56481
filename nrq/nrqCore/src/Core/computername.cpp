#include "Core/computername.h"

#include <QSysInfo>

namespace NRQ {
namespace Core {

QString ComputerName::name() const
{
    return QSysInfo::machineHostName();
}

QString ComputerName::os() const
{
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
}

} // namespace Core
} // namespace NRQ
