#pragma once

#include <QString>
#include <QVersionNumber>

namespace NRQ {
namespace Core {

/// The library's own version, also carried in the providers' user agents.
class Version
{
public:
    static const QString& string();
    static const QVersionNumber& number();
};

} // namespace Core
} // namespace NRQ
