/*
 * Runs the steps of a multipart upload against a provider connection, one JSON job per call:
 * begin, list the stored parts, send a part, complete. The functions keep nothing between calls,
 * so what links the steps travels in the jobs: the begin answers with the upload id, later jobs
 * bring it as UploadInfo, and the end job brings the part numbers with their tags. Part bytes are
 * looked up by buffer id in the memory or temporary file manager. A missing connection or unusable
 * buffer is answered with a failure document; exceptions pass to the caller, except those of the
 * begin call, which become an answer here.
 */
#include "Operation/Upload/multipartjobs.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/retry.h"
#include "Foundation/Utility/transferstops.h"
#include "Foundation/cloudtype.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QIODevice>
#include <QJsonArray>
#include <QObject>

namespace NRQ {
namespace Cloud {

namespace {

// The initializer is there for its side effect: it enters the job functions in the dispatch table
// during static initialization. The chain stops at the first registration that returns false, so
// the rows after it would not be entered.
[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::UploadMultipartBegin, &uploadMultipartBegin)
    && OperationJob::registerJobFunction(JobType::UploadMultipartListParts, &uploadMultipartParts)
    && OperationJob::registerJobFunction(JobType::UploadMultipartPart, &uploadPart)
    && OperationJob::registerJobFunction(JobType::UploadMultipartEnd, &uploadMultipartEnd);

// Where a job's request goes. The begin job leaves uploadId unused, as the provider has yet to
// give one.
struct Target
{
    QString container;
    QString path;
    QByteArray uploadId;
};

// Nothing is checked here: a key the job lacks becomes an empty string and goes to the connection
// like that.
Target targetOf(const QJsonObject& job)
{
    return {job.value(Config::ContainerName).toString(), job.value(JobKey::Path).toString(),
            job.value(JobKey::UploadInfo).toString().toUtf8()};
}

// Ids and etags come back as bytes; a zero byte ends their text.
QString textOf(const QByteArray& bytes)
{
    // The bytes 'a', 'b', 0, 0 give index 2 and the text "ab"; without a zero byte the index is -1
    // and the whole array is taken.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// A JSON number arrives as a double; text that is no number reads as 0.
quint64 numberOf(const QJsonValue& value)
{
    // Going through the variant lets the JSON number 7 and the text "7" both read as 7. A missing
    // value also ends as 0.
    bool ok = false;
    const quint64 number = value.toVariant().toULongLong(&ok);
    return ok ? number : 0;
}

// The same message goes to the log and into the answer.
QJsonDocument failed(const QJsonObject& job, const QString& message)
{
    NrqDebug("NRC").error() << "UploadPartJob:" << message;
    return QJsonDocument(JobDocument::failure(job, ErrorCode::Internal, message));
}

QJsonDocument noConnection(const QJsonObject& job)
{
    return QJsonDocument(
        JobDocument::failure(job, ErrorCode::Internal, QObject::tr("No storage connection for the upload")));
}

// The part's bytes as the connection takes them: memory bytes, or a part file with its size.
struct PartData
{
    // Selects the valid member: bytes when true, device when false. The shared pointer keeps the
    // file object alive while the part is checked and sent.
    bool inMemory = true;
    QByteArray bytes;
    QSharedPointer<QIODevice> device;
    qint64 size = 0;
};

} // namespace

// Success and failure answers both carry the number of attempts, so the receiver can tell whether
// the begin may have reached the provider more than once.
QJsonDocument uploadMultipartBegin(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::uploadMultipartBegin(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return noConnection(job);
    const Target target = targetOf(job);
    const QVariantMap meta = job.value(JobKey::MetaData).toObject().toVariantMap();
    NrqDebug("NRC").debug() << "Start BeginMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    // The retry counter belongs to the thread, not to this job, so its value is noted before the
    // call and subtracted afterwards. With 5 before, 7 after and no request seen on the wire, the
    // attempts are 7 - 5 + 1 = 3.
    const quint64 retriesBefore = Utility::Retry::retriesInThread();
    const Api::ClientCurl::RequestSends sends;
    // How often the begin request itself went out, the engine's retries and libcurl's silent
    // resend included: a token fetched first is no second begin. Without a request seen on
    // the wire, every retry of the engine counts.
    const auto attempts = [retriesBefore, &sends] {
        const int sent = sends.mostOfOne();
        return sent > 0 ? qint64(sent) : qint64(Utility::Retry::retriesInThread() - retriesBefore) + 1;
    };
    QByteArray uploadId;
    // Caught here instead of in the caller because the failure answer needs the attempt count too,
    // and the values it is worked out from live in this function.
    try {
        uploadId = connection->beginMultipartUpload(target.container, target.path, meta);
    } catch (...) {
        // A failed begin sent more than once may still have begun an upload.
        QJsonObject answer = ErrorCode::answerCurrentException(job);
        answer.insert(JobKey::Attempts, attempts());
        return QJsonDocument(answer);
    }
    NrqDebug("NRC").debug() << "Finished BeginMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    // The id becomes JSON text here and is turned back into UTF-8 bytes by targetOf in the later
    // jobs.
    QJsonObject answer = JobDocument::success(job, textOf(uploadId));
    answer.insert(JobKey::Attempts, attempts());
    return QJsonDocument(answer);
}

// Joins the pages in the order they arrive. For Azure Blob the id returned by the repeated begin
// is dropped; the answer holds the parts alone.
QJsonDocument uploadMultipartParts(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::uploadMultipartParts(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return noConnection(job);
    const Target target = targetOf(job);
    NrqDebug("NRC").infoH() << "Start ListPartMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    QJsonArray parts;
    // Zero both asks for the first page and, when it comes back, says there are no more. Markers
    // of 1000, 2000 and then 0 make three requests. If asking with 1000 gives 1000 again, the loop
    // ends, and that page has already been appended.
    quint64 marker = 0;
    do {
        const quint64 asked = marker;
        const QJsonArray page = connection->listPartsMultipart(target.container, target.path, target.uploadId, marker);
        for (const QJsonValue& part : page)
            parts.append(part);
        // A marker that does not advance would ask for the same page for ever.
        if (marker != 0 && marker <= asked) {
            NrqDebug("NRC").warning() << "ListPartMultiartUpload: part listing does not advance, marker:" << marker;
            break;
        }
    } while (marker != 0);

    // Azure parks an upload's metadata in memory at its begin; a resume in a new
    // process parks it again here.
    if (connection->type() == TypeAzureBlob)
        connection->beginMultipartUpload(target.container, target.path,
                                         job.value(JobKey::MetaData).toObject().toVariantMap());
    NrqDebug("NRC").infoH() << "Finished ListPartMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    return QJsonDocument(JobDocument::success(job, parts));
}

// Finds the part's buffer, asks whether the provider already holds the part, and sends it if not.
// The etag is the result either way, so the receiver handles a skipped part like a sent one.
QJsonDocument uploadPart(Api::IConnection* connection, const QJsonObject& job)
{
    if (!connection)
        return noConnection(job);
    const Target target = targetOf(job);
    const QString kind = job.value(JobKey::BufferType).toString();
    const QUuid bufferId(job.value(JobKey::BufferId).toString());
    const quint64 partNumber = numberOf(job.value(JobKey::PartId));
    const QJsonArray listed = job.value(JobKey::UploadParts).toArray();
    // One id serves both purposes: the stop check looks it up, and the upload call below gets it
    // for its progress.
    const QUuid progressId(job.value(JobKey::Id).toString());
    // A part of a cancelled upload that waited for a worker is not begun.
    if (Utility::TransferStops::isStopped(progressId))
        throw Api::Exception::Terminated();

    // Never an empty part in place of a lost buffer: the object would be stored cut short.
    if (bufferId.isNull()) {
        NrqDebug("NRC").warning() << "UploadPartJob: Buffer ID is 0x00";
        return failed(job, QObject::tr("The part names no buffer"));
    }
    NrqDebug("NRC").debug() << "Start UploadPart job: container:" << target.container << "uploadPath:" << target.path
                            << "part:" << partNumber;
    PartData part;
    if (kind == BufferKind::Memory) {
        if (!MemoryManager::instance().find(bufferId, &part.bytes))
            return failed(job, QObject::tr("The memory buffer of part %1 is gone").arg(partNumber));
        part.size = part.bytes.size();
    } else if (kind == BufferKind::File) {
        const auto entry = TemporaryFileManager::instance().get(bufferId);
        // A size of 0 passes; a negative one counts as a lost file, like a missing entry.
        if (!entry || !entry->file() || entry->size() < 0)
            return failed(job, QObject::tr("The temporary file of part %1 is gone").arg(partNumber));
        part.inMemory = false;
        part.device = entry->file();
        part.size = entry->size();
    } else {
        NrqDebug("NRC").error() << "UploadPartJob: unknown buffer type:" << kind;
        return failed(job, QObject::tr("Unknown kind of part buffer: %1").arg(kind));
    }

    // Starts as "not stored", so a job without listed parts skips the check and sends its part.
    QPair<bool, QByteArray> stored(false, QByteArray());
    if (!listed.isEmpty()) {
        if (part.inMemory) {
            stored = connection->checkUploadPart(partNumber, listed, part.bytes);
        } else {
            // The check may read the part file; the upload must start at the part's first byte.
            const qint64 start = part.device->pos();
            stored = connection->checkUploadPart(partNumber, listed, part.device, part.size);
            // If the check starts at 0 and leaves the device at 4096, it is moved back to 0. A
            // failed seek ends the part, since sending on from 4096 would store the wrong bytes
            // under this part number.
            if (part.device->pos() != start && !part.device->seek(start))
                return failed(job, QObject::tr("The temporary file of part %1 cannot be read again").arg(partNumber));
        }
    }

    QByteArray etag;
    // A match without an etag is not enough: the part is sent again, because the end job needs its
    // tag to complete the object.
    if (stored.first && !stored.second.isEmpty()) {
        NrqDebug("NRC").infoH() << "Part is already uploaded:" << target.container << "uploadPath:" << target.path
                                << partNumber;
        etag = stored.second;
    } else if (part.inMemory) {
        etag = connection->uploadMultipart(target.container, target.path, target.uploadId, partNumber, part.bytes,
                                           progressId);
    } else {
        etag = connection->uploadMultipart(target.container, target.path, target.uploadId, partNumber, part.device,
                                           part.size, progressId);
    }
    NrqDebug("NRC").debug() << "Finished UploadPart: container:" << target.container << "uploadPath:" << target.path
                            << "part:" << partNumber << "upload size:" << part.size;
    return QJsonDocument(JobDocument::success(job, textOf(etag)));
}

// Its parts reach the provider in the order of the job's array; nothing is sorted here, so the
// maker of the job must order them.
QJsonDocument uploadMultipartEnd(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::uploadMultipartEnd(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return noConnection(job);
    // The completion of a cancelled upload is never sent.
    if (Utility::TransferStops::isStopped(QUuid(job.value(JobKey::Id).toString())))
        throw Api::Exception::Terminated();
    const Target target = targetOf(job);
    QList<QPair<quint64, QByteArray>> parts;
    for (const QJsonValue& value : job.value(JobKey::Parts).toArray()) {
        const QJsonObject part = value.toObject();
        // An entry that is no object, such as null, reads as an empty object and is left out of
        // the completion.
        if (part.isEmpty())
            continue;
        parts.append(qMakePair(numberOf(part.value(JobKey::PartNumber)), part.value(JobKey::PartTag).toString().toUtf8()));
    }
    NrqDebug("NRC").debug() << "Start EndMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    const QJsonObject result = connection->endMultipartUpload(target.container, target.path, target.uploadId, parts);
    NrqDebug("NRC").debug() << "Finished EndMultiartUpload job: container:" << target.container
                            << "uploadPath:" << target.path;
    return QJsonDocument(JobDocument::success(job, result));
}

} // namespace Cloud
} // namespace NRQ
