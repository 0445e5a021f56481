#pragma once

#include <QString>

namespace NRQ {
namespace Core {

/// The host's name and operating system, as Qt reports them.
class ComputerName
{
public:
    QString name() const;
    QString os() const;
};

} // namespace Core
} // namespace NRQ
