/*
 * Sends the closing step of a restore for one path. execJob() builds the job, and execResult()
 * passes the answer to finishFromAnswer(), as there is no result data to keep. ArchiveRestore does
 * not start this step when the copy is ready; that is left to its caller.
 */
#include "Operation/Archive/finalizedownloaded.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

FinalizeDownloaded::FinalizeDownloaded(const QVariantMap& cloudConfig, const QString& path, QObject* parent)
    : IOperationSimple(OperationType::ArchiveFinalizeDownloaded, cloudConfig, parent)
    , m_path(path)
{
}

FinalizeDownloaded::~FinalizeDownloaded() = default;

const QString& FinalizeDownloaded::path() const
{
    return m_path;
}

QJsonDocument FinalizeDownloaded::execJob()
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Archive::FinalizeDownloaded::execJob()"));
    QJsonObject job = newJob(JobType::ArchiveFinalizeDownloaded);
    job.insert(JobKey::Path, m_path);
    setStage(Sent);
    return QJsonDocument(job);
}

void FinalizeDownloaded::execResult(const QJsonObject& result)
{
    finishFromAnswer(result);
}

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
