#pragma once

// Keys of an account record (one element of "accounts.json") that every provider kind has.
// The provider's own keys are those of its cloud configuration (Foundation/cloudconfignames.h).

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace AccountKey {

inline const QString Name = QStringLiteral("Name");
inline const QString CloudId = QStringLiteral("CloudId");
inline const QString CloudType = QStringLiteral("CloudType");
inline const QString DefaultPath = QStringLiteral("DefaultPath");
inline const QString ContainerName = QStringLiteral("ContainerName");

} // namespace AccountKey
} // namespace Core
} // namespace Skovel
} // namespace NRQ
