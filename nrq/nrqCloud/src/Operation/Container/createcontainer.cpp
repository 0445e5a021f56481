/*
 * Sends the parameters given at construction as one JSON job and finishes from the answer to it.
 * execJob puts them unchanged under JobKey::Params, and execResult passes the whole answer to
 * finishFromAnswer.
 */
#include "Operation/Container/createcontainer.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

CreateContainer::CreateContainer(const QVariantMap& cloudConfig, const QJsonObject& params, QObject* parent)
    : IOperationSimple(OperationType::CreateContainer, cloudConfig, parent)
    , m_params(params)
{
}

CreateContainer::~CreateContainer() = default;

const QJsonObject& CreateContainer::paramsObject() const
{
    return m_params;
}

QJsonDocument CreateContainer::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::CreateContainer::execJob()"));
    QJsonObject job = newJob(JobType::CreateContainer);
    job.insert(JobKey::Params, m_params);
    // Set before the job is returned, so Sent means that the job was built and not that an answer
    // came.
    setStage(Sent);
    return QJsonDocument(job);
}

void CreateContainer::execResult(const QJsonObject& result)
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::CreateContainer::execResult(const QJsonObject &)"));
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
