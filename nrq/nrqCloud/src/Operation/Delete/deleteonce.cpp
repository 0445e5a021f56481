/*
 * Turns the delete of one object into a job for the engine and finishes from its answer. The
 * record is fixed at construction and copied into the job unchecked; the job function refuses a
 * nameless one, which then comes back here as a failed answer.
 */
#include "Operation/Delete/deleteonce.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

DeleteOnce::DeleteOnce(const QVariantMap& cloudConfig, const QJsonObject& object, QObject* parent)
    : IOperationSimple(OperationType::DeleteOnce, cloudConfig, parent)
    , m_object(object)
{
}

DeleteOnce::~DeleteOnce() = default;

const QJsonObject& DeleteOnce::cloudObject() const
{
    return m_object;
}

QJsonDocument DeleteOnce::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::DeleteOnce::execJob()"));
    QJsonObject job = newJob(JobType::DeleteOnce);
    job.insert(JobKey::ObjectInfo, m_object);
    // The stage moves on once the job is complete, just before it is handed out.
    setStage(Sent);
    return QJsonDocument(job);
}

void DeleteOnce::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("virtual void NRQ::Cloud::Operation::DeleteOnce::execResult(const QJsonObject &)"));
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
