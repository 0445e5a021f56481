/*
 * Sends the restore request for one path and translates the provider's reply into a result and a
 * message. execJob() packs path and options into the job; execResult() maps the status number
 * written by ArchivePrepareForDownload to this class's own values. A refusal by the provider is
 * therefore a result, while fail() is kept for answers that report an error. Read result() only
 * after the operation has ended without error.
 */
#include "Operation/Archive/preparefordownload.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

PrepareForDownload::PrepareForDownload(const QVariantMap& cloudConfig, const QString& path,
                                       const QJsonObject& options, QObject* parent)
    : IOperationSimple(OperationType::ArchivePrepareForDownload, cloudConfig, parent)
    , m_path(path)
    , m_options(options)
{
}

PrepareForDownload::~PrepareForDownload() = default;

int PrepareForDownload::result() const
{
    return m_result;
}

const QString& PrepareForDownload::path() const
{
    return m_path;
}

const QJsonObject& PrepareForDownload::options() const
{
    return m_options;
}

// Filled for the three replies other than Requested; the text of a failed operation goes to fail()
// instead.
const QString& PrepareForDownload::message() const
{
    return m_message;
}

QJsonDocument PrepareForDownload::execJob()
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Archive::PrepareForDownload::execJob()"));
    QJsonObject job = newJob(JobType::ArchivePrepareForDownload);
    job.insert(JobKey::Path, m_path);
    // For S3 Standard with the default days this is {"tier": 1, "days": 3}.
    job.insert(JobKey::Options, m_options);
    setStage(Sent);
    return QJsonDocument(job);
}

void PrepareForDownload::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::Archive::PrepareForDownload::"
                                             "execResult(const QJsonObject &)"));
    if (!JobDocument::isSuccess(result)) {
        fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
        return;
    }
    const QJsonObject answer = result.value(JobKey::ResultData).toObject();
    const QString message = answer.value(RestoreAnswer::Message).toString();
    // A missing or non-numeric status counts as Requested, so a successful answer without details
    // means the request was taken.
    switch (answer.value(RestoreAnswer::Status).toInt(RestoreAnswer::Requested)) {
    case RestoreAnswer::Requested:
        m_result = Requested;
        break;
    case RestoreAnswer::NotAvailable:
        m_result = NotAvailable;
        m_message = message;
        break;
    case RestoreAnswer::InProgress:
        m_result = InProgress;
        m_message = message;
        break;
    case RestoreAnswer::NotArchived:
        m_result = NotArchived;
        m_message = message;
        break;
    // An unknown number leaves result and message as they were, and the operation still ends as
    // Done.
    default:
        break;
    }
    changeState(Done, QString());
}

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
