/*
 * Carries out the uploads that need a single request: a whole object from one buffer, or an empty
 * object standing for a folder. The job names the buffer by id and kind; the bytes come from the
 * memory manager or the temporary file manager, and the provider's answer goes back in a success
 * document. Missing connections and unusable buffers give failure documents, while exceptions,
 * including the one for unsupported empty folders, pass to the caller.
 */
#include "Operation/Upload/uploadjobs.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QObject>

namespace NRQ {
namespace Cloud {

namespace {

// Evaluated during static initialization to fill the dispatch table; the second row is entered if
// the first registration returned true.
[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::UploadOnce, &uploadOnce)
    && OperationJob::registerJobFunction(JobType::UploadEmptyFolder, &uploadEmptyFolder);

// Builds the failure answer for a missing connection as well as for a missing buffer. It does not
// log, so callers that want a log line write it first.
QJsonObject missingBuffer(const QJsonObject& job, const QString& message)
{
    return JobDocument::failure(job, ErrorCode::Internal, message);
}

} // namespace

// The buffer is resolved completely before the connection is used, so a job with a bad buffer id
// or kind sends nothing.
QJsonDocument uploadOnce(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::uploadOnce(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument(missingBuffer(job, QObject::tr("No storage connection for the upload")));

    const QString container = job.value(Config::ContainerName).toString();
    const QString path = job.value(JobKey::Path).toString();
    const QUuid bufferId(job.value(JobKey::BufferId).toString());
    const QString kind = job.value(JobKey::BufferType).toString();
    const QVariantMap meta = job.value(JobKey::MetaData).toObject().toVariantMap();
    const QUuid progressId(job.value(JobKey::Id).toString());

    if (bufferId.isNull()) {
        NrqDebug("NRC").warning() << "uploadOnce: buffer ID is 0x00";
        return QJsonDocument(missingBuffer(job, QObject::tr("The upload names no part buffer")));
    }
    NrqDebug("NRC").debug() << "Start upload job: container:" << container << "uploadPath:" << path;

    QJsonObject result;
    qint64 size = 0;
    if (kind == BufferKind::Memory) {
        QByteArray bytes;
        // A freed buffer must not become an empty object reported as stored.
        if (!MemoryManager::instance().find(bufferId, &bytes)) {
            NrqDebug("NRC").error() << "uploadOnce: memory buffer is invalid";
            return QJsonDocument(missingBuffer(job, QObject::tr("The upload's memory buffer is gone")));
        }
        size = bytes.size();
        result = connection->upload(container, path, meta, bytes, progressId);
    } else if (kind == BufferKind::File) {
        const auto entry = TemporaryFileManager::instance().get(bufferId);
        // A size of 0 is accepted, and a negative one is treated as a lost file.
        if (!entry || !entry->file() || entry->size() < 0) {
            NrqDebug("NRC").error() << "uploadOnce: temporary file object is invalid";
            return QJsonDocument(missingBuffer(job, QObject::tr("The upload's temporary file is gone")));
        }
        // The size is passed along with the device because the device may be the caller's own
        // source: UploadAuto registers large sources of known size through tryAddFake instead of
        // copying them.
        size = entry->size();
        result = connection->upload(container, path, meta, entry->file(), size, progressId);
    } else {
        NrqDebug("NRC").error() << "uploadOnce: unknown buffer type:" << kind;
        return QJsonDocument(missingBuffer(job, QObject::tr("Unknown kind of upload buffer: %1").arg(kind)));
    }
    NrqDebug("NRC").debug() << "Finished upload job: container:" << container << "uploadPath:" << path
                            << "upload size:" << size;
    return QJsonDocument(JobDocument::success(job, result));
}

// Needs no buffer: the body is an empty byte array and the metadata an empty map, whatever the job
// holds.
QJsonDocument uploadEmptyFolder(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::uploadEmptyFolder(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument(missingBuffer(job, QObject::tr("No storage connection for the upload")));
    // Asked before the upload, so a provider without empty folders gets no request. The refusal is
    // thrown, not returned as an Internal failure like a missing connection, which keeps the two
    // apart for the caller.
    if (!connection->supportEmptyFolder()) {
        NrqDebug("NRC").warning() << "this cloud does not support empty folders";
        throw Api::Exception::UnsupportedOperation(
            QObject::tr("Empty files or folders are not accepted by the storage provider"));
    }
    const QString container = job.value(Config::ContainerName).toString();
    const QString path = job.value(JobKey::Path).toString();
    NrqDebug("NRC").debug() << "Start upload job: container:" << container << "uploadPath:" << path;
    const QJsonObject result =
        connection->upload(container, path, QVariantMap(), QByteArray(), QUuid(job.value(JobKey::Id).toString()));
    NrqDebug("NRC").debug() << "Finished upload job: container:" << container << "uploadPath:" << path;
    return QJsonDocument(JobDocument::success(job, result));
}

} // namespace Cloud
} // namespace NRQ
