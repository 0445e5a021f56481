#pragma once

// Job function of the container creation; row "create_container" of the engine's
// dispatch table.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// Hands "params" to the provider's container creation; "Error" without message or
/// code when the provider declines, code 8 for a connection without containers.
QJsonDocument createContainer(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
