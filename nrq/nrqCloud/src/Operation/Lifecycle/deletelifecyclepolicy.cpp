/*
 * Asks the engine to remove a bucket's lifecycle policy with a single job and ends the operation
 * from the answer to it.
 */
#include "Operation/Lifecycle/deletelifecyclepolicy.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

DeleteLifecyclePolicy::DeleteLifecyclePolicy(const QVariantMap& cloudConfig, QObject* parent)
    : IOperationSimple(OperationType::AmazonDeleteLifecyclePolicy, cloudConfig, parent)
{
}

DeleteLifecyclePolicy::~DeleteLifecyclePolicy() = default;

QJsonDocument DeleteLifecyclePolicy::execJob()
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Amazon::DeleteLifecyclePolicy::execJob()"));
    // The job needs no field beyond those newJob supplies, since the deletion has no parameter but
    // the bucket.
    const QJsonObject job = newJob(JobType::AmazonLifecyclePolicyDelete);
    setStage(Sent);
    return QJsonDocument(job);
}

void DeleteLifecyclePolicy::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::Amazon::DeleteLifecyclePolicy::"
                                             "execResult(const QJsonObject &)"));
    // A deletion brings back no data, so the answer's outcome is all there is to process, for
    // success and error alike.
    finishFromAnswer(result);
}

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
