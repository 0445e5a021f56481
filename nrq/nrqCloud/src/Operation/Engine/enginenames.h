#pragma once

// Texts the operation engine shares between its operations, its threads and its job
// functions: the configuration keys it adds, the keys of a job document and of its
// answer, the job types of the dispatch table and the operation type names.

#include <QString>

namespace NRQ {
namespace Cloud {

namespace Config {
// The container (bucket) an operation and its jobs work in.
inline const QString ContainerName = QLatin1String("ContainerName");
// Part size in bytes of multipart uploads.
inline const QString ChunkSize = QLatin1String("ChunkSize");
// The provider's id of an interrupted multipart upload.
inline const QString UploadInfo = QLatin1String("UploadInfo");
} // namespace Config

namespace JobKey {
inline const QString Type = QLatin1String("type");
inline const QString Id = QLatin1String("id");
inline const QString TaskId = QLatin1String("task_id");
inline const QString Status = QLatin1String("status");
inline const QString ResultData = QLatin1String("result_data");
inline const QString ErrorMessage = QLatin1String("ErrorMessage");
inline const QString ErrorCode = QLatin1String("ErrorCode");
// Keyed digest of the configuration a job carries; decides whether a worker's
// connection can serve the job.
inline const QString ConfigDigest = QLatin1String("ConfigDigest");

inline const QString Path = QLatin1String("path");
inline const QString CloudPath = QLatin1String("CloudPath");
inline const QString BufferType = QLatin1String("BufferType");
inline const QString BufferId = QLatin1String("BufferId");
inline const QString MetaData = QLatin1String("meta_data");
inline const QString PartId = QLatin1String("PartId");
inline const QString UploadInfo = QLatin1String("UploadInfo");
inline const QString UploadParts = QLatin1String("UploadParts");
// How many times a begin request was sent: more than once, the provider may hold an
// upload begun by an attempt whose answer was lost.
inline const QString Attempts = QLatin1String("Attempts");
inline const QString Parts = QLatin1String("Parts");
inline const QString PartNumber = QLatin1String("Id");
inline const QString PartTag = QLatin1String("Data");
inline const QString Position = QLatin1String("Position");
inline const QString Size = QLatin1String("Size");
inline const QString MemoryId = QLatin1String("memory_id");
inline const QString OutStreamId = QLatin1String("OutStreamId");
// The stored version of the object a download job reads; absent: any.
inline const QString ObjectVersion = QLatin1String("ObjectVersion");
inline const QString Prefix = QLatin1String("prefix");
inline const QString Marker = QLatin1String("marker");
inline const QString Delimiter = QLatin1String("delimiter");
inline const QString MaxCount = QLatin1String("max_count");
inline const QString ObjectInfo = QLatin1String("object_info");
inline const QString ObjectInfoList = QLatin1String("object_info_list");
inline const QString Options = QLatin1String("options");
inline const QString Params = QLatin1String("params");
inline const QString Policy = QLatin1String("Policy");
inline const QString UseSsl = QLatin1String("use_ssl");
inline const QString Expires = QLatin1String("expires");
} // namespace JobKey

namespace JobStatus {
// Only this exact text counts as success.
inline const QString Success = QLatin1String("Success");
inline const QString Error = QLatin1String("Error");
} // namespace JobStatus

// Where the bytes of an upload job wait for the worker.
namespace BufferKind {
inline const QString Memory = QLatin1String("Memory");
inline const QString File = QLatin1String("File");
} // namespace BufferKind

// Keys of the dispatch table (OperationJob::jobFunctions).
namespace JobType {
inline const QString CheckConfig = QLatin1String("CheckConfig");
inline const QString UploadOnce = QLatin1String("upload_once");
inline const QString UploadEmptyFolder = QLatin1String("upload_empty_folder");
inline const QString UploadMultipartBegin = QLatin1String("UploadMultipartBegin");
inline const QString UploadMultipartListParts = QLatin1String("UploadMultipartListParts");
inline const QString UploadMultipartPart = QLatin1String("UploadMultipartPart");
inline const QString UploadMultipartEnd = QLatin1String("UploadMultipartEnd");
inline const QString Download2Stream = QLatin1String("Download2Stream");
inline const QString DownloadBlob = QLatin1String("DownloadBlob");
inline const QString DownloadBlob2Stream = QLatin1String("DownloadBlob2Stream");
inline const QString ListContainers = QLatin1String("list_containers");
inline const QString Listing = QLatin1String("listing");
inline const QString DeleteOnce = QLatin1String("delete_once");
inline const QString MultipleDelete = QLatin1String("multiple_delete");
inline const QString ArchivePrepareForDownload = QLatin1String("archive_PrepareForDownload");
inline const QString ArchiveCheckReadyForDownload = QLatin1String("archive_CheckReadyForDownload");
inline const QString ArchiveFinalizeDownloaded = QLatin1String("archive_FinalizeDownloaded");
inline const QString CreateContainer = QLatin1String("create_container");
inline const QString AmazonLifecyclePolicyLoad = QLatin1String("Amazon_LifecyclePolicy_Load");
inline const QString AmazonLifecyclePolicySave = QLatin1String("Amazon_LifecyclePolicy_Save");
inline const QString AmazonLifecyclePolicyDelete = QLatin1String("Amazon_LifecyclePolicy_Delete");
inline const QString SignUrl = QLatin1String("sign_url");
} // namespace JobType

// IOperation::type() of each operation class.
namespace OperationType {
inline const QString CheckConfig = QLatin1String("CheckConfig");
inline const QString Upload = QLatin1String("Upload");
inline const QString UploadEmptyFolder = QLatin1String("UploadEmptyFolder");
inline const QString UploadMultipart = QLatin1String("UploadMultipart");
inline const QString UploadAuto = QLatin1String("UploadAuto");
inline const QString Download2Stream = QLatin1String("Download2Stream");
inline const QString DownloadBlob = QLatin1String("DownloadBlob");
inline const QString DownloadBlob2Stream = QLatin1String("DownloadBlob2Stream");
inline const QString DownloadAuto2Stream = QLatin1String("DownloadAuto2Stream");
inline const QString ListContainers = QLatin1String("ListContainers");
inline const QString Listing = QLatin1String("Listing");
inline const QString CreateContainer = QLatin1String("CreateContainer");
inline const QString DeleteOnce = QLatin1String("DeleteOnce");
inline const QString MultipleDelete = QLatin1String("MultipleDelete");
inline const QString ArchivePrepareForDownload = QLatin1String("ArchivePrepareForDownload");
inline const QString ArchiveCheckReadyForDownload = QLatin1String("ArchiveCheckReadyForDownload");
inline const QString ArchiveFinalizeDownloaded = QLatin1String("ArchiveFinalizeDownloaded");
inline const QString StreamTransformation = QLatin1String("StreamTransformation");
inline const QString AmazonLoadLifecyclePolicy = QLatin1String("Amazon_LoadLifecyclePolicy");
inline const QString AmazonSaveLifecyclePolicy = QLatin1String("Amazon_SaveLifecyclePolicy");
inline const QString AmazonDeleteLifecyclePolicy = QLatin1String("Amazon_DeleteLifecyclePolicy");
inline const QString SignUrl = QLatin1String("SignUrl");
} // namespace OperationType

// Account checks, listings, deletes, containers, archive restore and lifecycle policies.
namespace RestoreAnswer {
// "result_data" of a restore request: what the provider answered and, unless it took
// the request, its message.
inline const QString Status = QLatin1String("status");
inline const QString Message = QLatin1String("message");
enum Value : int {
    Requested = 0,
    NotAvailable = 1,
    InProgress = 2,
    NotArchived = 3,
};
} // namespace RestoreAnswer

// Answer of a readiness check in "result_data".
namespace ReadyAnswer {
enum Value : int {
    Ready = 0,
    NotReady = 1,
};
} // namespace ReadyAnswer

} // namespace Cloud
} // namespace NRQ
