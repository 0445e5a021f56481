#pragma once

// Job functions of the account check, the container list and the listing; rows
// "CheckConfig", "list_containers" and "listing" of the engine's dispatch table.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// The connection's check of the job's account configuration; "result_data" is the
/// configuration as the provider completed it, without the engine's own job keys.
QJsonDocument checkConfig(Api::IConnection* connection, const QJsonObject& job);
/// The account's containers; code 8 for a connection without containers.
QJsonDocument listContainers(Api::IConnection* connection, const QJsonObject& job);
/// One listing page; the answer's "marker" is the marker of the next page.
QJsonDocument listing(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
