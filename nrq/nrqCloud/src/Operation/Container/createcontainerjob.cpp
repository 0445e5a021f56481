/*
 * Runs a container creation on a provider's connection: it casts the connection to the cloud
 * interface, passes on the job's parameters and answers with a status. A constant initialised at
 * load time enters the function in the job table.
 */
#include "Operation/Container/createcontainerjob.h"

#include "Foundation/Connection/icloud.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationjob.h"

namespace NRQ {
namespace Cloud {

namespace {

[[maybe_unused]] const bool registered = OperationJob::registerJobFunction(JobType::CreateContainer, &createContainer);

} // namespace

QJsonDocument createContainer(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::createContainer(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    auto* cloud = dynamic_cast<Api::ICloud*>(connection);
    // A null connection has already returned above, so a null pointer here means that the cast
    // failed.
    if (!cloud)
        throw Api::Exception::UnsupportedOperation();
    NrqDebug("NRC").debug() << "Start CreateContainer job";
    const bool created = cloud->createContainers(job.value(JobKey::Params).toObject());
    NrqDebug("NRC").debug() << "Finished CreateContainer job";
    // The answer starts as a copy of the job, so the keys sent come back beside the status.
    QJsonObject answer = job;
    answer.insert(JobKey::Status, created ? JobStatus::Success : JobStatus::Error);
    return QJsonDocument(answer);
}

} // namespace Cloud
} // namespace NRQ
