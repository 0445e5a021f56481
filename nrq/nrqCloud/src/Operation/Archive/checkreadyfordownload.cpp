/*
 * Sends one readiness question for one path and keeps the yes or no. execJob() adds the path to
 * the job; execResult() reads the numeric answer that ArchiveCheckReadyForDownload writes. The
 * flag starts as not ready, and only a matching number in a successful answer sets it.
 */
#include "Operation/Archive/checkreadyfordownload.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

CheckReadyForDownload::CheckReadyForDownload(const QVariantMap& cloudConfig, const QString& path, QObject* parent)
    : IOperationSimple(OperationType::ArchiveCheckReadyForDownload, cloudConfig, parent)
    , m_path(path)
{
}

CheckReadyForDownload::~CheckReadyForDownload() = default;

bool CheckReadyForDownload::isReady() const
{
    return m_ready;
}

const QString& CheckReadyForDownload::path() const
{
    return m_path;
}

QJsonDocument CheckReadyForDownload::execJob()
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Archive::CheckReadyForDownload::execJob()"));
    QJsonObject job = newJob(JobType::ArchiveCheckReadyForDownload);
    job.insert(JobKey::Path, m_path);
    setStage(Sent);
    return QJsonDocument(job);
}

void CheckReadyForDownload::execResult(const QJsonObject& result)
{
    if (!JobDocument::isSuccess(result)) {
        fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
        return;
    }
    const QJsonValue answer = result.value(JobKey::ResultData);
    if (answer.isDouble()) {
        // A number that is not a whole int turns into -1 and matches neither value, so m_ready
        // keeps its false.
        if (answer.toInt(-1) == ReadyAnswer::Ready)
            m_ready = true;
        else if (answer.toInt(-1) == ReadyAnswer::NotReady)
            m_ready = false;
    }
    // Not ready still ends as Done; ArchiveRestore::onChecked() then schedules another check.
    changeState(Done, QString());
}

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
