#pragma once

// Job function of the signed link; row "sign_url" of the engine's dispatch table.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// The connection's signed link for "path", valid until "expires"; an empty link is
/// an error (code 7).
QJsonDocument signUrl(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
