/*
 * Sends the caller's device as one object with a single request. makeJob fills one buffer, in
 * memory or in a temporary file, and puts its id into the job; resultJob reads the stored size
 * from that buffer, frees it and ends the operation. While no buffer can be had the stage stays
 * NotBuilt, and a later makeJob tries again. m_bufferId owns the buffer to be sent, m_headId the
 * first bytes of a source of unknown length until they are in a file.
 */
#include "Operation/Upload/uploadonce.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/sourcereader.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"

#include <QIODevice>
#include <QMutexLocker>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Operation {

UploadOnce::UploadOnce(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta,
                       QIODevice* device, QObject* parent)
    : IUpload(OperationType::Upload, cloudConfig, cloudPath, meta, device, parent)
{
}

UploadOnce::~UploadOnce()
{
    // An operation dropped while its job was out leaves no buffer behind.
    freeBuffer();
    // The head can be held between two tries of fillUnknownSize, when m_bufferId does not name it
    // yet.
    if (!m_headId.isNull())
        MemoryManager::instance().remove(m_headId);
}

QJsonDocument UploadOnce::makeJob()
{
    QMutexLocker locker(&m_mutex);
    if (m_stage != NotBuilt || isCancelled())
        return QJsonDocument();
    return execJob();
}

void UploadOnce::cancel()
{
    QMutexLocker locker(&m_mutex);
    {
        QMutexLocker wire(&m_wireMutex);
        // A worker that has taken the request may be reading the buffer, so nothing is freed then:
        // the answer ends the operation in execResult.
        if (!markCancelled() || m_stage == Handled || (m_stage == Sent && m_requestTaken))
            return;
    }
    // A request still waiting for a worker is refused when one takes it: nothing reads the buffer.
    freeBuffer();
    if (!m_headId.isNull())
        MemoryManager::instance().remove(m_headId);
    m_headId = QUuid();
    // An answer that still comes for the refused job is then dropped by resultJob.
    m_stage = Handled;
    fail(ErrorCode::Terminated, cancelledText());
}

// Takes m_wireMutex alone, because m_mutex may be held for as long as makeJob reads the source
// into the buffer.
bool UploadOnce::jobGoingOut(const QJsonObject&)
{
    QMutexLocker wire(&m_wireMutex);
    if (isCancelled())
        return false;
    m_requestTaken = true;
    return true;
}

void UploadOnce::resultJob(const QJsonDocument& result)
{
    QMutexLocker locker(&m_mutex);
    // Accepts one answer per job: execResult leaves Sent, so a repeated answer can neither change
    // the size nor end the operation twice.
    if (result.isNull() || !result.isObject() || m_stage != Sent)
        return;
    execResult(result.object());
}

QJsonDocument UploadOnce::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadOnce::execJob()"));
    // Wait and Failed both give no job, but Wait leaves the stage at NotBuilt for another try,
    // while failFill has set Handled.
    if (fillBuffer() != Fill::Ready)
        return QJsonDocument();

    QJsonObject job = newJob(JobType::UploadOnce);
    job.insert(JobKey::BufferId, m_bufferId.toString());
    job.insert(JobKey::BufferType, m_bufferKind);
    job.insert(JobKey::MetaData, QJsonObject::fromVariantMap(m_meta));
    job.insert(JobKey::Path, m_cloudPath);
    m_stage = Sent;
    return QJsonDocument(job);
}

UploadOnce::Fill UploadOnce::fillBuffer()
{
    if (!m_startPartId.isNull()) {
        // The buffer handed over is sent as the whole object and the device is not read. Ownership
        // moves to m_bufferId, and the file manager tells the kind.
        m_bufferId = m_startPartId;
        m_startPartId = QUuid();
        m_bufferKind = TemporaryFileManager::instance().get(m_bufferId) ? BufferKind::File : BufferKind::Memory;
        return Fill::Ready;
    }
    if (!m_device || !m_device->isReadable())
        return failFill(ErrorCode::InvalidStream, QObject::tr("The source stream is not open for reading"));
    const qint64 size = SourceReader::remaining(*m_device);
    // Without a positive size the length is not relied on: reading has to show where the source
    // ends.
    return size > 0 ? fillKnownSize(size) : fillUnknownSize();
}

UploadOnce::Fill UploadOnce::fillKnownSize(qint64 size)
{
    // Memory takes sizes below both the configured budget and the largest single buffer; a size
    // equal to the smaller of them goes to a file.
    const quint64 inMemory = std::min<quint64>(OperationManager::configuredMemoryUsed(), MemoryManager::MaxBufferSize);
    // The bytes really read, compared with the size at the end: 60 held of 100 expected fails the
    // upload.
    qint64 held = 0;
    if (static_cast<quint64>(size) < inMemory) {
        SourceReader::Result read;
        const QUuid id = MemoryManager::instance().tryAdd(static_cast<quint64>(size), *m_device, &read);
        if (id.isNull())
            return Fill::Wait;
        // Stored before the read is checked, so that failFill frees the buffer of a failed read.
        m_bufferId = id;
        m_bufferKind = BufferKind::Memory;
        held = read.data.size();
        if (read.failed)
            return failFill(ErrorCode::InvalidStream,
                            QObject::tr("Error on read the source stream: %1").arg(read.error));
    } else {
        const TemporaryFileManager::Result added = TemporaryFileManager::instance().tryAdd(size, *m_device);
        // No id and no text means no file can be had now, which is worth another try; a text is a
        // lasting refusal.
        if (added.first.isNull())
            return added.second.isEmpty() ? Fill::Wait
                                          : failFill(Api::ClientCurl::Terminate.load() ? ErrorCode::Terminated
                                                                                      : ErrorCode::Internal,
                                                     added.second);
        m_bufferId = added.first;
        m_bufferKind = BufferKind::File;
        const auto entry = TemporaryFileManager::instance().get(m_bufferId);
        held = entry ? entry->size() : 0;
    }
    // A source that gives less than its size would be stored cut short.
    if (held != size)
        return failFill(ErrorCode::InvalidStream, QObject::tr("The source stream ended after %1 of its %2 bytes")
                                                      .arg(held)
                                                      .arg(size));
    return Fill::Ready;
}

UploadOnce::Fill UploadOnce::fillUnknownSize()
{
    MemoryManager& memory = MemoryManager::instance();
    if (m_headId.isNull()) {
        // Stays at least one byte below the memory budget: with a budget of 1000 and a larger
        // UnknownSizeProbe, 999 bytes are asked for.
        const qint64 probe =
            std::min<qint64>(UnknownSizeProbe, static_cast<qint64>(OperationManager::configuredMemoryUsed() - 1));
        SourceReader::Result read;
        const QUuid id = memory.tryAdd(static_cast<quint64>(probe), *m_device, &read);
        if (id.isNull())
            return Fill::Wait;
        if (read.failed) {
            m_bufferId = id;
            m_bufferKind = BufferKind::Memory;
            return failFill(ErrorCode::InvalidStream,
                            QObject::tr("Error on read the source stream: %1").arg(read.error));
        }
        // The whole source fitted into the probe, so the probe's buffer is sent as it is.
        if (read.ended) {
            m_bufferId = id;
            m_bufferKind = BufferKind::Memory;
            return Fill::Ready;
        }
        // These bytes have left the source. Kept here, they survive a Wait below, and the next
        // call skips the probe and goes on with the file.
        m_headId = id;
    }
    // More than the probe: the rest goes with the head into a file, never whole into memory.
    const QByteArray head = memory.get(m_headId);
    const TemporaryFileManager::Result added = TemporaryFileManager::instance().tryAdd(-1, *m_device, head);
    if (added.first.isNull())
        return added.second.isEmpty()
                   ? Fill::Wait
                   : failFill(Api::ClientCurl::Terminate.load() ? ErrorCode::Terminated : ErrorCode::Internal,
                              added.second);
    // Dropped once the file exists. After a Wait the head is needed again; after a failure the
    // destructor frees it.
    memory.remove(m_headId);
    m_headId = QUuid();
    m_bufferId = added.first;
    m_bufferKind = BufferKind::File;
    return Fill::Ready;
}

// Returns Failed so that callers can pass it straight on. It frees m_bufferId, so a buffer already
// obtained must be stored there first.
UploadOnce::Fill UploadOnce::failFill(int code, const QString& message)
{
    NrqDebug("NRC").warning() << "UploadOnce:" << message << "path:" << m_cloudPath;
    freeBuffer();
    m_stage = Handled;
    fail(code, message);
    return Fill::Failed;
}

void UploadOnce::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::UploadOnce::execResult(const QJsonObject &)"));
    m_stage = Handled;
    const QString kind = result.value(JobKey::BufferType).toString();
    const QUuid id(result.value(JobKey::BufferId).toString());
    if (kind == BufferKind::Memory) {
        // The size comes from the buffer itself and so has to be read before freeBuffer below.
        m_size += MemoryManager::instance().get(id).size();
    } else if (kind == BufferKind::File) {
        const auto entry = TemporaryFileManager::instance().get(id);
        if (!entry)
            NrqDebug("NRC").error() << "UploadOnce::uploadOnceResult: temporary file is invalid";
        else
            m_size = entry->size();
    }
    // Done for success and failure alike, since the request is not sent again from here.
    freeBuffer();

    if (JobDocument::isSuccess(result)) {
        m_info = result.value(JobKey::ResultData).toObject();
        changeState(Done, QString());
    } else {
        fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
    }
}

void UploadOnce::freeBuffer()
{
    if (m_bufferId.isNull())
        return;
    if (m_bufferKind == BufferKind::File)
        TemporaryFileManager::instance().remove(m_bufferId);
    else
        MemoryManager::instance().remove(m_bufferId);
    // Clearing the id makes a further call, such as the destructor's, do nothing.
    m_bufferId = QUuid();
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
