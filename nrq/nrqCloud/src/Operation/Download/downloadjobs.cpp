/*
 * Turns a download job document into a call on the connection, and the outcome of that call into
 * an answer document. The job functions check the connection, the range if there is one, and the
 * destination before they start, so a job that cannot work is refused without a transfer. The
 * transfer itself runs inside runDownload(), which catches what the connection throws and makes a
 * failure answer of it. On success the metadata map that was passed to the connection becomes the
 * result data.
 */
#include "Operation/Download/downloadjobs.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Records/objectversion.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QObject>

#include <limits>

namespace NRQ {
namespace Cloud {

namespace {

// Initialised for its side effect: the functions enter the dispatch table while static objects are
// set up, and nobody reads the variable. The && chain stops at the first registration that returns
// false.
[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::DownloadBlob, &downloadBlob)
    && OperationJob::registerJobFunction(JobType::DownloadBlob2Stream, &downloadBlob2Stream)
    && OperationJob::registerJobFunction(JobType::Download2Stream, &download2Stream);

// What a job reads, plus the job's own id, which the connection receives as the progress id.
struct Target
{
    QString container;
    QString key;
    QUuid progressId;
};

// A key missing from the job gives an empty text or a null id here, not an error.
Target targetOf(const QJsonObject& job)
{
    return {job.value(Config::ContainerName).toString(), job.value(JobKey::CloudPath).toString(),
            QUuid(job.value(JobKey::Id).toString())};
}

// The range as the connection takes it; false when it does not fit a signed offset.
bool rangeOf(const QJsonObject& job, qint64* position, qint64* size)
{
    const quint64 first = JobDocument::toUnsigned(job.value(JobKey::Position));
    const quint64 extent = JobDocument::toUnsigned(job.value(JobKey::Size));
    const quint64 largest = quint64(std::numeric_limits<qint64>::max());
    // Compared by subtraction because first + extent could wrap around in 64 bits. With first =
    // largest - 10, an extent of 10 passes and 11 is refused. The test on first has to come
    // before, or largest - first could itself wrap. On refusal the outputs stay untouched.
    if (first > largest || extent > largest - first)
        return false;
    *position = static_cast<qint64>(first);
    *size = static_cast<qint64>(extent);
    return true;
}

// The metadata a download starts from: the version the job asks for, if any.
QVariantMap askedOf(const QJsonObject& job)
{
    QVariantMap metadata;
    // A missing version, or one that is not text, reads as empty; the key is then left out instead
    // of being passed on with an empty value.
    const QString version = job.value(JobKey::ObjectVersion).toString();
    if (!version.isEmpty())
        metadata.insert(Api::ObjectVersion::Key, version);
    return metadata;
}

QJsonDocument failed(const QJsonObject& job, int code, const QString& message)
{
    return QJsonDocument(JobDocument::failure(job, code, message));
}

// A download that failed after its answer named the object's version tells that version,
// so that a resume reads the same one; the job runner's answer otherwise.
template <class Download>
bool runDownload(const QJsonObject& job, QJsonDocument* failure, Download&& download)
{
    // The answered version is kept outside this call. Without the reset, a download that fails
    // before any answer could report the version left by an earlier one.
    Api::ObjectVersion::forgetAnswered();
    try {
        download();
        return true;
    } catch (...) {
        // Has to stay inside the catch block, because the classification rethrows the exception in
        // flight.
        QJsonObject answer = ErrorCode::answerCurrentException(job);
        const QString told = Api::ObjectVersion::answered().value(Api::ObjectVersion::Key).toString();
        if (!told.isEmpty())
            answer.insert(JobKey::ObjectVersion, told);
        *failure = QJsonDocument(answer);
        return false;
    }
}

// Shared refusal of the two stream downloads when the StreamManager knows no device for the job's
// id.
QJsonDocument noStream(const QJsonObject& job)
{
    NrqDebug("NRC").error() << "download: output stream is not registered:" << job.value(JobKey::OutStreamId).toString();
    return failed(job, ErrorCode::Internal, QObject::tr("The download's output stream is no longer registered"));
}

} // namespace

QJsonDocument downloadBlob(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::downloadBlob(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return failed(job, ErrorCode::Internal, QObject::tr("No storage connection for the download"));
    const Target target = targetOf(job);
    qint64 position = 0;
    qint64 size = 0;
    if (!rangeOf(job, &position, &size))
        return failed(job, ErrorCode::BadRequest, QObject::tr("Invalid download range"));
    const QUuid reservation(job.value(JobKey::MemoryId).toString());
    // An id text that is missing or malformed gives a null QUuid, which is refused like an unknown
    // reservation. Checking now avoids a transfer whose bytes would have nowhere to go.
    if (reservation.isNull() || !MemoryManager::instance().find(reservation))
        return failed(job, ErrorCode::Internal, QObject::tr("The download's memory buffer is gone"));

    NrqDebug("NRC").debug() << "Start Download Blob job";
    QVariantMap metadata = askedOf(job);
    QByteArray bytes;
    QJsonDocument failure;
    if (!runDownload(job, &failure, [&] {
            // size is the distance from the first byte to the last, not a count: position 100 and
            // size 49 mean bytes 100 to 149, 50 in all.
            bytes = connection->download(target.container, target.key, position, size, metadata, target.progressId);
        }))
        return failure;
    NrqDebug("NRC").debug() << "Finished Download Blob job";
    // The earlier check only covers the time before the transfer. If the store refuses the bytes
    // now, the job fails although the read itself succeeded.
    if (!MemoryManager::instance().setReserved(reservation, bytes))
        return failed(job, ErrorCode::Internal, QObject::tr("The download's memory buffer is gone"));
    return QJsonDocument(JobDocument::success(job, QJsonObject::fromVariantMap(metadata)));
}

QJsonDocument downloadBlob2Stream(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::downloadBlob2Stream(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return failed(job, ErrorCode::Internal, QObject::tr("No storage connection for the download"));
    const Target target = targetOf(job);
    qint64 position = 0;
    qint64 size = 0;
    if (!rangeOf(job, &position, &size))
        return failed(job, ErrorCode::BadRequest, QObject::tr("Invalid download range"));
    // The device is borrowed from the operation that registered it, so it has to outlive this job.
    QIODevice* device = StreamManager::instance().get(QUuid(job.value(JobKey::OutStreamId).toString()));
    if (!device)
        return noStream(job);

    NrqDebug("NRC").debug() << "Start Download Blob2File job, cloud path:" << target.key;
    QVariantMap metadata = askedOf(job);
    QJsonDocument failure;
    if (!runDownload(job, &failure, [&] {
            connection->download(target.container, target.key, position, size, *device, metadata, target.progressId);
        }))
        return failure;
    NrqDebug("NRC").debug() << "Finished Download Blob2File job, cloud path:" << target.key;
    return QJsonDocument(JobDocument::success(job, QJsonObject::fromVariantMap(metadata)));
}

// Takes no range from the job, so there is no range check, and it calls the download overload
// without position and size.
QJsonDocument download2Stream(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::download2Stream(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return failed(job, ErrorCode::Internal, QObject::tr("No storage connection for the download"));
    const Target target = targetOf(job);
    QIODevice* device = StreamManager::instance().get(QUuid(job.value(JobKey::OutStreamId).toString()));
    if (!device)
        return noStream(job);

    NrqDebug("NRC").debug() << "Start Download File job, cloud path:" << target.key;
    QVariantMap metadata = askedOf(job);
    QJsonDocument failure;
    if (!runDownload(job, &failure,
                     [&] { connection->download(target.container, target.key, *device, metadata, target.progressId); }))
        return failure;
    NrqDebug("NRC").debug() << "Finished Download File job, cloud path:" << target.key;
    return QJsonDocument(JobDocument::success(job, QJsonObject::fromVariantMap(metadata)));
}

} // namespace Cloud
} // namespace NRQ
