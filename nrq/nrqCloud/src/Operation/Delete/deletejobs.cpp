/*
 * Carries out the single and the batch delete on a provider's connection. Both functions return a
 * null document without a connection and check the target records before the provider is called,
 * so that a nameless record never reaches it. The single delete answers with a bare status, while
 * the batch delete answers with the list of objects that were kept.
 */
#include "Operation/Delete/deletejobs.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Delete/deletetarget.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QJsonArray>
#include <QObject>

namespace NRQ {
namespace Cloud {

namespace {

// The second registration runs only if the first returned true, because && stops at the first
// false.
[[maybe_unused]] const bool registered = OperationJob::registerJobFunction(JobType::DeleteOnce, &deleteOnce)
                                         && OperationJob::registerJobFunction(JobType::MultipleDelete, &multipleDelete);

QJsonDocument refused(const QJsonObject& job, const QString& message)
{
    NrqDebug("NRC").warning() << "delete refused:" << message;
    return QJsonDocument(JobDocument::failure(job, ErrorCode::BadRequest, message));
}

} // namespace

QJsonDocument deleteOnce(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::deleteOnce(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    const QJsonObject object = job.value(JobKey::ObjectInfo).toObject();
    // A missing or non-object record turns into an empty object, which has no name and is
    // therefore refused here too.
    if (!DeleteTarget::isNamed(object))
        return refused(job, QObject::tr("The object to delete has no name"));
    NrqDebug("NRC").debug() << "Start DeleteOnce job";
    const bool deleted = connection->delete_(job.value(Config::ContainerName).toString(), object);
    NrqDebug("NRC").debug() << "Finished DeleteOnce job";
    QJsonObject answer = job;
    answer.insert(JobKey::Status, deleted ? JobStatus::Success : JobStatus::Error);
    return QJsonDocument(answer);
}

QJsonDocument multipleDelete(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("QJsonDocument NRQ::Cloud::multipleDelete(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    NrqDebug("NRC").debug() << "Start MultipleDelete job";
    const qint64 limit = connection->maxDeleteCount();
    // A limit of zero or less is how a connection tells that it has no batch delete; the check
    // comes first, so even an empty list ends in the exception.
    if (limit <= 0)
        throw Api::Exception::UnsupportedOperation();
    // A missing list becomes an empty array, which passes both checks below and is handed to the
    // provider as it is.
    const QJsonArray objects = job.value(JobKey::ObjectInfoList).toArray();
    // Over the limit the provider would refuse the whole request, or keep some objects
    // without saying which.
    if (objects.size() > limit)
        return refused(job, QObject::tr("Too many objects for one batch delete: %1 (at most %2)")
                                .arg(objects.size())
                                .arg(limit));
    if (!DeleteTarget::allNamed(objects))
        return refused(job, QObject::tr("An object to delete has no name"));
    // Objects the provider kept do not fail the job: they travel as the data of a success answer.
    const QJsonArray failures = connection->delete_(job.value(Config::ContainerName).toString(), objects);
    NrqDebug("NRC").debug() << "Finished MultipleDelete job";
    return QJsonDocument(JobDocument::success(job, failures));
}

} // namespace Cloud
} // namespace NRQ
