#include "Operation/Account/accountjobs.h"

#include "Foundation/Connection/icloud.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QJsonArray>

#include <limits>

namespace NRQ {
namespace Cloud {

namespace {

[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::CheckConfig, &checkConfig)
    && OperationJob::registerJobFunction(JobType::ListContainers, &listContainers)
    && OperationJob::registerJobFunction(JobType::Listing, &listing);

// The account configuration a job carries: every key but the engine's own.
QVariantMap accountConfigOf(const QJsonObject& job)
{
    QVariantMap config = job.toVariantMap();
    for (const QString& key : {JobKey::Type, JobKey::Id, JobKey::TaskId, JobKey::ConfigDigest, JobKey::Status,
                               JobKey::ResultData, JobKey::ErrorMessage, JobKey::ErrorCode})
        config.remove(key);
    return config;
}

// A page size the connection takes; 0 for anything but a number in its range.
ushort maxCountOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double count = value.toDouble();
    if (count < 0 || count > std::numeric_limits<ushort>::max() || count != double(qint64(count)))
        return 0;
    return ushort(count);
}

} // namespace

QJsonDocument checkConfig(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::checkConfig(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    // The engine's keys are no account settings: the provider neither sees them nor
    // hands them back into the account.
    QVariantMap config = accountConfigOf(job);
    NrqDebug("NRC").debug() << "Start CheckConfig job";
    connection->checkConfig(job.value(Config::ContainerName).toString(), config);
    NrqDebug("NRC").debug() << "Finished CheckConfig job";
    return QJsonDocument(JobDocument::success(job, QJsonObject::fromVariantMap(config)));
}

QJsonDocument listContainers(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::listContainers(Api::IConnection *, const QJsonObject &)"));
    auto* cloud = dynamic_cast<Api::ICloud*>(connection);
    if (!cloud)
        throw Api::Exception::UnsupportedOperation();
    NrqDebug("NRC").debug() << "Start List Containers job";
    const QJsonDocument containers = cloud->containers();
    NrqDebug("NRC").debug() << "Finished Containers job";
    return QJsonDocument(JobDocument::success(job, containers.array()));
}

QJsonDocument listing(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::listing(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    const QString container = job.value(Config::ContainerName).toString();
    QString marker = job.value(JobKey::Marker).toString();
    const QString prefix = job.value(JobKey::Prefix).toString();
    const QString delimiter = job.value(JobKey::Delimiter).toString();
    const ushort maxCount = maxCountOf(job.value(JobKey::MaxCount));
    NrqDebug("NRC").debug() << "Start Listing job";
    const QJsonDocument page = connection->listing(container, prefix, marker, delimiter, maxCount);
    NrqDebug("NRC").debug() << "Finished Listing job";
    QJsonObject answer = JobDocument::success(job, page.array());
    answer.insert(JobKey::Marker, marker);
    return QJsonDocument(answer);
}

} // namespace Cloud
} // namespace NRQ
