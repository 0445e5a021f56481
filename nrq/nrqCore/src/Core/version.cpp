#include "Core/version.h"

namespace NRQ {
namespace Core {

const QString& Version::string()
{
    static const QString text = QStringLiteral("3.2.2.132");
    return text;
}

const QVersionNumber& Version::number()
{
    static const QVersionNumber parsed = QVersionNumber::fromString(string());
    return parsed;
}

} // namespace Core
} // namespace NRQ
