/*
 * Sends a policy document to the engine to be written to a bucket, and ends the operation from the
 * answer's outcome.
 */
#include "Operation/Lifecycle/savelifecyclepolicy.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

SaveLifecyclePolicy::SaveLifecyclePolicy(const QVariantMap& cloudConfig, const QByteArray& policy, QObject* parent)
    : IOperationSimple(OperationType::AmazonSaveLifecyclePolicy, cloudConfig, parent)
    , m_policyData(policy)
{
}

SaveLifecyclePolicy::~SaveLifecyclePolicy() = default;

// Gives the bytes as they were passed in, not the text made from them for the job.
const QByteArray& SaveLifecyclePolicy::policyData() const
{
    return m_policyData;
}

QJsonDocument SaveLifecyclePolicy::execJob()
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Amazon::SaveLifecyclePolicy::execJob()"));
    QJsonObject job = newJob(JobType::AmazonLifecyclePolicySave);
    // JSON holds text, not raw bytes, so the document is decoded here and encoded again by the
    // saveLifecyclePolicy job function. Bytes that are not valid UTF-8 do not survive this round
    // trip.
    job.insert(JobKey::Policy, QString::fromUtf8(m_policyData));
    setStage(Sent);
    return QJsonDocument(job);
}

void SaveLifecyclePolicy::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::Amazon::SaveLifecyclePolicy::"
                                             "execResult(const QJsonObject &)"));
    finishFromAnswer(result);
}

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
