/*
 * Makes the signed link on the engine's side of the SignUrl operation. The function registers
 * itself during static initialization, then for each job checks the connection and the expiry,
 * asks the connection for the link and answers with it or with a failure.
 */
#include "Operation/Link/signurljob.h"

#include "Foundation/Connection/iconnection.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QDateTime>
#include <QObject>

namespace NRQ {
namespace Cloud {

namespace {

[[maybe_unused]] const bool registered = OperationJob::registerJobFunction(JobType::SignUrl, &signUrl);

} // namespace

QJsonDocument signUrl(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::signUrl(Api::IConnection *, const QJsonObject &)"));
    // Answered as a failure with code and message, so that the waiting operation learns the
    // reason.
    if (!connection)
        return QJsonDocument(JobDocument::failure(job, ErrorCode::Internal, QObject::tr("No storage connection")));
    NrqDebug("NRC").debug() << "Start SignUrl job";
    // Missing or unparsable text gives an invalid QDateTime, and the job ends before the
    // connection is asked.
    const QDateTime expires = QDateTime::fromString(job.value(JobKey::Expires).toString(), Qt::ISODateWithMs);
    if (!expires.isValid())
        return QJsonDocument(JobDocument::failure(job, ErrorCode::BadRequest, QObject::tr("Invalid link expiry")));
    // Absent fields do not stop the call: bucket and path become empty strings, and the SSL choice
    // becomes false.
    const QString link = connection->signUrl(job.value(Config::ContainerName).toString(),
                                             job.value(JobKey::Path).toString(), job.value(JobKey::UseSsl).toBool(),
                                             expires);
    NrqDebug("NRC").debug() << "Finished SignUrl job";
    // A link that is not there must not look like one that is.
    if (link.isEmpty())
        return QJsonDocument(JobDocument::failure(job, ErrorCode::BadRequest,
                                                  QObject::tr("The storage provider gave no signed link")));
    return QJsonDocument(JobDocument::success(job, link));
}

} // namespace Cloud
} // namespace NRQ
