/*
 * Sends a list of objects as one batch delete job and keeps the failure records of the answer. The
 * list is neither split nor checked here; the job function does the checking and refuses it as a
 * whole.
 */
#include "Operation/Delete/multipledelete.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

MultipleDelete::MultipleDelete(const QVariantMap& cloudConfig, const QJsonArray& objects, QObject* parent)
    : IOperationSimple(OperationType::MultipleDelete, cloudConfig, parent)
    , m_objects(objects)
{
}

MultipleDelete::~MultipleDelete() = default;

const QJsonArray& MultipleDelete::objects() const
{
    return m_objects;
}

const QJsonArray& MultipleDelete::data() const
{
    return m_errors;
}

QJsonDocument MultipleDelete::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::MultipleDelete::execJob()"));
    QJsonObject job = newJob(JobType::MultipleDelete);
    job.insert(JobKey::ObjectInfoList, m_objects);
    setStage(Sent);
    return QJsonDocument(job);
}

void MultipleDelete::execResult(const QJsonObject& result)
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::MultipleDelete::execResult(const QJsonObject &)"));
    // A success answer without result data is treated as a failure, since nothing would tell which
    // objects were kept.
    if (JobDocument::isSuccess(result) && result.contains(JobKey::ResultData)) {
        // Stored before the state changes, so that whoever reacts to Done finds the list in place.
        m_errors = result.value(JobKey::ResultData).toArray();
        changeState(Done, QString());
        return;
    }
    fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
