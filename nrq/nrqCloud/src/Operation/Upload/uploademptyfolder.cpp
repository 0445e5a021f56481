/*
 * Sends one job that names a path, with no source device and no metadata, and takes its answer as
 * the end of the operation. The stage goes from NotBuilt to Sent to Handled under the base's mutex
 * and never back.
 */
#include "Operation/Upload/uploademptyfolder.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Operation {

UploadEmptyFolder::UploadEmptyFolder(const QVariantMap& cloudConfig, const QString& cloudPath, QObject* parent)
    : IUpload(OperationType::UploadEmptyFolder, cloudConfig, cloudPath, QVariantMap(), nullptr, parent)
{
}

UploadEmptyFolder::~UploadEmptyFolder() = default;

QJsonDocument UploadEmptyFolder::makeJob()
{
    QMutexLocker locker(&m_mutex);
    // Asked again after the first job, it gives a null document, so the request is made once.
    if (m_stage != NotBuilt)
        return QJsonDocument();
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadEmptyFolder::makeJob()"));
    QJsonObject job = newJob(JobType::UploadEmptyFolder);
    job.insert(JobKey::Path, m_cloudPath);
    m_stage = Sent;
    return QJsonDocument(job);
}

void UploadEmptyFolder::resultJob(const QJsonDocument& result)
{
    QMutexLocker locker(&m_mutex);
    if (result.isNull() || !result.isObject() || m_stage != Sent)
        return;
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::UploadEmptyFolder::resultJob(const QJsonDocument &)"));
    m_stage = Handled;
    const QJsonObject answer = result.object();
    // Filled before the operation finishes, so that whoever reacts to the end finds the answer in
    // place.
    if (JobDocument::isSuccess(answer))
        m_info = answer.value(JobKey::ResultData).toObject();
    finishFromAnswer(answer);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
