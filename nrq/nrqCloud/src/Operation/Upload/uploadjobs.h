#pragma once

// Job functions of the single-request uploads; rows "upload_once" and
// "upload_empty_folder" of the engine's dispatch table.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// Uploads the part buffer the job names ("Memory" or "File") with one request.
QJsonDocument uploadOnce(Api::IConnection* connection, const QJsonObject& job);
/// Uploads an empty object at the job's path; UnsupportedOperation where the
/// provider takes no empty objects.
QJsonDocument uploadEmptyFolder(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
