#pragma once

// Job functions of the multipart upload; rows "UploadMultipartBegin",
// "UploadMultipartListParts", "UploadMultipartPart" and "UploadMultipartEnd" of the
// engine's dispatch table. Everything a job needs travels in it; part data travels
// by buffer id ("Memory" or "File").

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// Begins an upload at the provider; "result_data" is its upload id.
QJsonDocument uploadMultipartBegin(Api::IConnection* connection, const QJsonObject& job);
/// Lists every part the provider holds for "UploadInfo", all pages joined. An Azure
/// Blob upload is begun once more, so that its metadata is parked again for the end.
QJsonDocument uploadMultipartParts(Api::IConnection* connection, const QJsonObject& job);
/// Sends one part, unless the listed "UploadParts" show the provider holds it already;
/// "result_data" is the part's etag.
QJsonDocument uploadPart(Api::IConnection* connection, const QJsonObject& job);
/// Completes the object from "Parts" in their given order.
QJsonDocument uploadMultipartEnd(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
