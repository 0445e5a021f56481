/*
 * Downloads a whole object into the caller's device in a single job. A job is JSON and cannot
 * carry a pointer, so the device is entered in the shared stream manager and the job names it by
 * id. The entry is dropped when the answer arrives, or in the destructor if none did.
 */
#include "Operation/Download/download2stream.h"

#include "Log/nrqdebug.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

Download2Stream::Download2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, QIODevice* device,
                                 QObject* parent)
    : IOperationSimple(OperationType::Download2Stream, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_device(device)
{
}

Download2Stream::~Download2Stream()
{
    // The id is still set only when a job was built and no answer was handled; the entry would
    // otherwise outlive this object.
    if (!m_streamId.isNull())
        StreamManager::instance().remove(m_streamId);
}

const QVariantMap& Download2Stream::metaData() const
{
    return m_metaData;
}

QJsonDocument Download2Stream::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::Download2Stream::execJob()"));
    QJsonObject job = newJob(JobType::Download2Stream);
    job.insert(JobKey::CloudPath, m_cloudPath);
    m_streamId = StreamManager::instance().add(m_device);
    job.insert(JobKey::OutStreamId, m_streamId.toString());
    setStage(Sent);
    return QJsonDocument(job);
}

void Download2Stream::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::Download2Stream::execResult(const QJsonObject &)"));
    StreamManager::instance().remove(QUuid(result.value(JobKey::OutStreamId).toString()));
    m_streamId = QUuid();
    // The metadata is stored before the operation finishes, and a failed answer leaves it empty.
    if (JobDocument::isSuccess(result))
        m_metaData = result.value(JobKey::ResultData).toObject().toVariantMap();
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
