#pragma once

// Job functions of the archive restore; rows "archive_PrepareForDownload",
// "archive_CheckReadyForDownload" and "archive_FinalizeDownloaded" of the engine's
// dispatch table. Each needs a connection with an archive tier (Api::IArchive), else
// it answers code 8.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

/// The restore request for "path" with "options"; "result_data" {"status", "message"}
/// tells whether the provider took it (RestoreAnswer in enginenames.h).
QJsonDocument ArchivePrepareForDownload(Api::IConnection* connection, const QJsonObject& job);
/// "result_data" 0 when the restored copy of "path" can be read, 1 when not yet.
QJsonDocument ArchiveCheckReadyForDownload(Api::IConnection* connection, const QJsonObject& job);
/// Ends the restore cycle of "path".
QJsonDocument ArchiveFinalizeDownloaded(Api::IConnection* connection, const QJsonObject& job);

} // namespace Cloud
} // namespace NRQ
