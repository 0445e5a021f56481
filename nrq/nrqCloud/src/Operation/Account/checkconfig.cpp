#include "Operation/Account/checkconfig.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

CheckConfig::CheckConfig(const QVariantMap& cloudConfig, QObject* parent)
    : IOperationSimple(OperationType::CheckConfig, cloudConfig, parent)
{
}

CheckConfig::~CheckConfig() = default;

QJsonDocument CheckConfig::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::CheckConfig::execJob()"));
    const QJsonObject job = newJob(JobType::CheckConfig);
    setStage(Sent);
    return QJsonDocument(job);
}

void CheckConfig::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("virtual void NRQ::Cloud::Operation::CheckConfig::execResult(const QJsonObject &)"));
    const QJsonValue completed = result.value(JobKey::ResultData);
    if (JobDocument::isSuccess(result) && completed.isObject()) {
        setCloudConfig(completed.toObject().toVariantMap());
        changeState(Done, QString());
        return;
    }
    fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
