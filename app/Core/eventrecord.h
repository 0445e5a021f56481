#pragma once

#include <QLatin1String>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Keys and values of the event record that every transfer operation sends once when it
/// ends and the event journal keeps.
namespace EventRecord {

constexpr QLatin1String Id("ID");
constexpr QLatin1String Path("Path");
constexpr QLatin1String IsFile("isFile");
constexpr QLatin1String StorageName("StorageName");
constexpr QLatin1String TargetName("TargetName");
constexpr QLatin1String Type("Type");
constexpr QLatin1String UploadInfo("UploadInfo");
constexpr QLatin1String UploadSize("UploadSize");
constexpr QLatin1String CloudId("CloudId");
constexpr QLatin1String CloudPath("CloudPath");
constexpr QLatin1String DateModified("DateModified");
/// Resume data beside "DateModified": the source's size and its modification time in
/// seconds since the epoch, both as decimal text, so that a change on the same day counts.
constexpr QLatin1String FileSize("FileSize");
constexpr QLatin1String TimeModified("TimeModified");
/// The id of the process that wrote the resume data (ProcessSession): while that process
/// runs, no other one offers, continues or aborts the upload.
constexpr QLatin1String Session("Session");
/// In a record written before a multipart upload is begun (its "UploadInfo" still empty):
/// when it was last written, UTC in ISO 8601 with milliseconds. It is written as the begin
/// job is made and again right before its request goes out.
constexpr QLatin1String IntentTime("IntentTime");
/// In such a record kept for a sweep after a begin that was sent more than once: the upload
/// id the provider did issue, which the sweep leaves alone.
constexpr QLatin1String IssuedUploadInfo("IssuedUploadInfo");
/// true on a record that Clear in the history window kept for its resume data: the
/// history no longer shows it; the upload can still be continued or aborted.
constexpr QLatin1String Cleared("Cleared");
constexpr QLatin1String Source("Source");
constexpr QLatin1String Target("Target");
constexpr QLatin1String Status("Status");
constexpr QLatin1String Message("Message");
constexpr QLatin1String DateTime("DateTime");
constexpr QLatin1String Code("Code");

constexpr QLatin1String StatusCancel("Cancel");
constexpr QLatin1String StatusError("Error");
constexpr QLatin1String StatusSuccess("Success");
constexpr QLatin1String StatusWarning("Warning");

constexpr QLatin1String TypeCopy("copy");
constexpr QLatin1String TypeMove("move");
constexpr QLatin1String TypeDelete("delete");
constexpr QLatin1String TypeSignUrl("sign url");
constexpr QLatin1String TypeNewFolder("new folder");

constexpr QLatin1String VolumeLocal("Local");
constexpr QLatin1String VolumeExternal("External");
constexpr QLatin1String VolumeNetwork("Network");

/// "dd.MM.yyyy hh:mm:ss", the form of "DateTime".
constexpr QLatin1String DateTimeFormat("dd.MM.yyyy hh:mm:ss");
/// "dd.MM.yyyy", the form of "DateModified".
constexpr QLatin1String DateFormat("dd.MM.yyyy");

} // namespace EventRecord

} // namespace Core
} // namespace Skovel
} // namespace NRQ
