/*
 * Hands a ranged read over to a worker and takes its answer back. execJob() registers the caller's
 * device with the StreamManager and puts only the returned id into the job document, since JSON
 * cannot carry a pointer; the job function finds the device again by that id. execResult() ends
 * the registration, keeps the metadata of a successful answer and finishes the operation.
 */
#include "Operation/Download/downloadblob2stream.h"

#include "Log/nrqdebug.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

DownloadBlob2Stream::DownloadBlob2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, quint64 position,
                                         quint64 size, QIODevice* device, QObject* parent)
    : IOperationSimple(OperationType::DownloadBlob2Stream, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_position(position)
    , m_size(size)
    , m_device(device)
{
}

DownloadBlob2Stream::~DownloadBlob2Stream()
{
    // Still set only when a job was built and no answer was handled: execResult() clears the id,
    // so a finished operation has nothing left to remove here.
    if (!m_streamId.isNull())
        StreamManager::instance().remove(m_streamId);
}

const QVariantMap& DownloadBlob2Stream::metaData() const
{
    return m_metaData;
}

QJsonDocument DownloadBlob2Stream::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::DownloadBlob2Stream::execJob()"));
    QJsonObject job = newJob(JobType::DownloadBlob2Stream);
    job.insert(JobKey::CloudPath, m_cloudPath);
    job.insert(JobKey::Position, JobDocument::fromUnsigned(m_position));
    job.insert(JobKey::Size, JobDocument::fromUnsigned(m_size));
    m_streamId = StreamManager::instance().add(m_device);
    job.insert(JobKey::OutStreamId, m_streamId.toString());
    setStage(Sent);
    return QJsonDocument(job);
}

void DownloadBlob2Stream::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("void NRQ::Cloud::Operation::DownloadBlob2Stream::execResult(const QJsonObject &)"));
    StreamManager::instance().remove(QUuid(result.value(JobKey::OutStreamId).toString()));
    m_streamId = QUuid();
    // After a failed answer m_metaData is left as it was.
    if (JobDocument::isSuccess(result))
        m_metaData = result.value(JobKey::ResultData).toObject().toVariantMap();
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
