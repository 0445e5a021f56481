#pragma once

// Job functions of the single and the batch delete; rows "delete_once" and
// "multiple_delete" of the engine's dispatch table.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// Deletes "object_info"; "Error" without message or code when the provider says no.
QJsonDocument deleteOnce(Api::IConnection* connection, const QJsonObject& job);
/// Deletes "object_info_list" in one batch request; "result_data" holds the failures.
/// Code 8 for a provider without batch delete, 7 for a list over its batch limit.
QJsonDocument multipleDelete(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
