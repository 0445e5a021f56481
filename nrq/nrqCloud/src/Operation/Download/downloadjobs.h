#pragma once

// Job functions of the downloads into memory and into caller devices; rows
// "DownloadBlob", "DownloadBlob2Stream" and "Download2Stream" of the engine's dispatch
// table. A range is "Position" .. "Position" + "Size", both ends included.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// Reads the range into the memory reservation "memory_id".
QJsonDocument downloadBlob(Api::IConnection* connection, const QJsonObject& job);
/// Reads the range into the device registered as "OutStreamId".
QJsonDocument downloadBlob2Stream(Api::IConnection* connection, const QJsonObject& job);
/// Reads the whole object into the device registered as "OutStreamId".
QJsonDocument download2Stream(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
