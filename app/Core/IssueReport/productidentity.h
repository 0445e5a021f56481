#pragma once

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

/// The product identifier of this build: an upper-case GUID of 36 characters.
QString productId();
/// The product alias the maker's services know this product by.
QString productAlias();
/// This machine's identifier for the maker's services, computed at every call: an
/// application-specific id derived from /etc/machine-id (HMAC-SHA256 keyed with the
/// product identifier, shown as 8-4-4-4-12 hexadecimal digits), so the raw id never
/// leaves the machine; a null text when the id cannot be read.
QString hostUuid();
/// hostUuid() from the machine id in the given file.
QString hostUuidFromFile(const QString& machineIdPath);

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
