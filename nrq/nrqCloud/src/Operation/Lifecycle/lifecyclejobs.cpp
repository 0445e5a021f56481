/*
 * Carries out the lifecycle jobs on a storage connection. Static initialization enters the three
 * functions in the dispatch table under their job types. Each one checks the connection, obtains
 * its lifecycle interface, makes one call for the bucket named in the job and builds the answer
 * from the job itself.
 */
#include "Operation/Lifecycle/lifecyclejobs.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Connection/ilifecyclepolicy.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

namespace NRQ {
namespace Cloud {
namespace Amazon {

namespace {

// Nothing reads this constant; it exists for the calls that initialize it. The && chain stops at
// the first registration that returns false, leaving the later ones undone.
[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::AmazonLifecyclePolicyLoad, &loadLifecyclePolicy)
    && OperationJob::registerJobFunction(JobType::AmazonLifecyclePolicySave, &saveLifecyclePolicy)
    && OperationJob::registerJobFunction(JobType::AmazonLifecyclePolicyDelete, &deleteLifecyclePolicy);

// The connection must be tested for null first: dynamic_cast turns null into null, which would be
// reported as an unsupported operation. The exception is not caught here and leaves the job
// function.
Api::ILifecyclePolicy& policiesOf(Api::IConnection* connection)
{
    auto* policies = dynamic_cast<Api::ILifecyclePolicy*>(connection);
    if (!policies)
        throw Api::Exception::UnsupportedOperation();
    return *policies;
}

// A job without the container name gives an empty string, which reaches the connection unchanged.
QString bucketOf(const QJsonObject& job)
{
    return job.value(Config::ContainerName).toString();
}

// Works on its own copy of the job, so the answer keeps all the request's fields, for a save the
// policy text too, and only the status is set or replaced.
QJsonDocument answered(QJsonObject job, bool done)
{
    job.insert(JobKey::Status, done ? JobStatus::Success : JobStatus::Error);
    return QJsonDocument(job);
}

} // namespace

QJsonDocument loadLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job)
{
    if (!connection)
        return QJsonDocument();
    Api::ILifecyclePolicy& policies = policiesOf(connection);
    NrqDebug("NRC").debug() << "Start Amazon::LoadLifecyclePolicy job";
    const QByteArray policy = policies.loadLifecyclePolicy(bucketOf(job));
    NrqDebug("NRC").debug() << "Finished Amazon::LoadLifecyclePolicy job";
    // The bytes travel as a JSON string; LoadLifecyclePolicy::execResult turns them back into
    // UTF-8.
    return QJsonDocument(JobDocument::success(job, QString::fromUtf8(policy)));
}

QJsonDocument saveLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job)
{
    if (!connection)
        return QJsonDocument();
    Api::ILifecyclePolicy& policies = policiesOf(connection);
    NrqDebug("NRC").debug() << "Start Amazon::SaveLifecyclePolicy job";
    const bool saved = policies.saveLifecyclePolicy(bucketOf(job), job.value(JobKey::Policy).toString().toUtf8());
    NrqDebug("NRC").debug() << "Finished Amazon::SaveLifecyclePolicy job";
    return answered(job, saved);
}

QJsonDocument deleteLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job)
{
    if (!connection)
        return QJsonDocument();
    Api::ILifecyclePolicy& policies = policiesOf(connection);
    NrqDebug("NRC").debug() << "Start Amazon::DeleteLifecyclePolicy job";
    const bool deleted = policies.deleteLifecyclePolicy(bucketOf(job));
    NrqDebug("NRC").debug() << "Finished Amazon::DeleteLifecyclePolicy job";
    return answered(job, deleted);
}

} // namespace Amazon
} // namespace Cloud
} // namespace NRQ
