#pragma once

#include <QByteArray>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace System {

/// The machine identifier as the issue-report service reads it: DES-CBC under the
/// identifier key and IV of the settings, as Base64 text. Deterministic; empty when the
/// cipher cannot be set up.
QByteArray encryptHid(const QByteArray& identifier);

} // namespace System
} // namespace Core
} // namespace Skovel
} // namespace NRQ
