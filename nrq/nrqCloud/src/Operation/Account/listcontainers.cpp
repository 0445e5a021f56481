/*
 * Builds the job that asks for an account's containers and turns the answer into a JSON array:
 * execJob() makes the request, execResult() ends the operation as done or failed, and data() reads
 * what was kept.
 */
#include "Operation/Account/listcontainers.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

ListContainers::ListContainers(const QVariantMap& cloudConfig, QObject* parent)
    : IOperationSimple(OperationType::ListContainers, cloudConfig, parent)
{
}

ListContainers::~ListContainers() = default;

const QJsonArray& ListContainers::data() const
{
    return m_data;
}

QJsonDocument ListContainers::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::ListContainers::execJob()"));
    const QJsonObject job = newJob(JobType::ListContainers);
    setStage(Sent);
    return QJsonDocument(job);
}

void ListContainers::execResult(const QJsonObject& result)
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::ListContainers::execResult(const QJsonObject &)"));
    // Success without ResultData takes the failure path too. A ResultData that is not an array
    // becomes an empty one, so it ends as Done just like an empty list.
    if (JobDocument::isSuccess(result) && result.contains(JobKey::ResultData)) {
        m_data = result.value(JobKey::ResultData).toArray();
        changeState(Done, QString());
        return;
    }
    fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
