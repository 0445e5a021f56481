/*
 * Downloads a byte range into memory. Room for the range is reserved in the shared memory manager
 * before the job is built, and the job names it by id; the answer handler fetches the bytes from
 * there and gives the room back. If no room can be had, no job is built and the stage is left
 * alone. The destructor frees a reservation whose answer never came.
 */
#include "Operation/Download/downloadblob.h"

#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"

#include <algorithm>
#include <limits>

namespace NRQ {
namespace Cloud {
namespace Operation {

DownloadBlob::DownloadBlob(const QVariantMap& cloudConfig, const QString& cloudPath, quint64 position,
                           quint64 size, QObject* parent)
    : IOperationSimple(OperationType::DownloadBlob, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_position(position)
    , m_size(size)
{
}

DownloadBlob::~DownloadBlob()
{
    if (!m_reservation.isNull())
        MemoryManager::instance().remove(m_reservation);
}

const QByteArray& DownloadBlob::data() const
{
    return m_data;
}

const QVariantMap& DownloadBlob::metaData() const
{
    return m_metaData;
}

QJsonDocument DownloadBlob::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::DownloadBlob::execJob()"));
    MemoryManager& memory = MemoryManager::instance();
    // The range's last byte is included: size + 1 bytes arrive.
    const quint64 largest = std::min(memory.limit(), MemoryManager::MaxBufferSize);
    // The size is one less than the byte count, so with a largest buffer of 100 bytes a size of 99
    // passes and 100 is refused. This also keeps the size + 1 below from wrapping, and the second
    // test keeps position + size within a signed 64-bit number.
    if (m_size >= largest || m_position > quint64(std::numeric_limits<qint64>::max()) - m_size) {
        setStage(Handled);
        fail(ErrorCode::BadRequest, QObject::tr("The range of %1 bytes does not fit the engine's memory of %2 bytes")
                                        .arg(m_size + 1)
                                        .arg(largest));
        return QJsonDocument();
    }
    const QUuid reservation = memory.tryReserved(m_size + 1);
    if (reservation.isNull())
        return QJsonDocument();
    m_reservation = reservation;

    QJsonObject job = newJob(JobType::DownloadBlob);
    job.insert(JobKey::CloudPath, m_cloudPath);
    job.insert(JobKey::Position, JobDocument::fromUnsigned(m_position));
    // Sent as the distance to the last byte: position 100 and size 49 mean bytes 100 to 149, for
    // which 50 were reserved.
    job.insert(JobKey::Size, JobDocument::fromUnsigned(m_size));
    job.insert(JobKey::MemoryId, m_reservation.toString());
    setStage(Sent);
    return QJsonDocument(job);
}

void DownloadBlob::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::DownloadBlob::execResult(const QJsonObject &)"));
    MemoryManager& memory = MemoryManager::instance();
    // The bytes are fetched before the entry is removed, and the removal happens on failure too,
    // so the room is free again either way.
    const QByteArray bytes = memory.get(m_reservation);
    memory.remove(m_reservation);
    m_reservation = QUuid();
    if (JobDocument::isSuccess(result)) {
        m_data = bytes;
        m_metaData = result.value(JobKey::ResultData).toObject().toVariantMap();
    }
    // A failure leaves data empty: the reservation's placeholder bytes are no content.
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
