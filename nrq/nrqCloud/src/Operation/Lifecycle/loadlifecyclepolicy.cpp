/*
 * Fetches a bucket's lifecycle policy with one job and keeps the text from a successful answer for
 * the caller to read.
 */
#include "Operation/Lifecycle/loadlifecyclepolicy.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

LoadLifecyclePolicy::LoadLifecyclePolicy(const QVariantMap& cloudConfig, QObject* parent)
    : IOperationSimple(OperationType::AmazonLoadLifecyclePolicy, cloudConfig, parent)
{
}

LoadLifecyclePolicy::~LoadLifecyclePolicy() = default;

// The reference points into the operation, so take a copy if the policy must outlive it.
const QByteArray& LoadLifecyclePolicy::data() const
{
    return m_data;
}

QJsonDocument LoadLifecyclePolicy::execJob()
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Amazon::LoadLifecyclePolicy::execJob()"));
    const QJsonObject job = newJob(JobType::AmazonLifecyclePolicyLoad);
    // Set before the return, so the stage already reads Sent when the caller receives the job.
    setStage(Sent);
    return QJsonDocument(job);
}

void LoadLifecyclePolicy::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::Amazon::LoadLifecyclePolicy::"
                                             "execResult(const QJsonObject &)"));
    // Stored before the operation is finished, so that code reacting to the end finds the policy
    // in data(). An error answer leaves m_data untouched.
    if (JobDocument::isSuccess(result))
        m_data = result.value(JobKey::ResultData).toString().toUtf8();
    finishFromAnswer(result);
}

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
