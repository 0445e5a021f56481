/*
 * Runs the three steps of an archive restore on a provider connection and packs each outcome into
 * a job answer. The functions are registered under their job types and follow the same path: no
 * connection gives an empty document, archiveOf() finds the archive interface, targetOf() reads
 * the object's place from the job, and JobDocument::success() wraps the result. Refusals a caller
 * can act on travel as a status inside a successful answer; other exceptions leave the function.
 */
#include "Operation/Archive/archivejobs.h"

#include "Foundation/Connection/iarchive.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

namespace NRQ {
namespace Cloud {

namespace {

// Initialising this constant does the registration, so nothing has to read it. The chain stops at
// the first registration that returns false.
[[maybe_unused]] const bool registered =
    OperationJob::registerJobFunction(JobType::ArchivePrepareForDownload, &ArchivePrepareForDownload)
    && OperationJob::registerJobFunction(JobType::ArchiveCheckReadyForDownload, &ArchiveCheckReadyForDownload)
    && OperationJob::registerJobFunction(JobType::ArchiveFinalizeDownloaded, &ArchiveFinalizeDownloaded);

// The cast succeeds only if the connection's own class also implements IArchive. The reference is
// borrowed from the connection and must not outlive it.
Api::IArchive& archiveOf(Api::IConnection* connection)
{
    auto* archive = dynamic_cast<Api::IArchive*>(connection);
    if (!archive)
        throw Api::Exception::UnsupportedOperation();
    return *archive;
}

struct Target
{
    QString container;
    QString path;
};

// A missing or non-text key gives an empty string; nothing is rejected at this point.
Target targetOf(const QJsonObject& job)
{
    return {job.value(Config::ContainerName).toString(), job.value(JobKey::Path).toString()};
}

// Logs the refusal under its exception name and builds the answer that
// PrepareForDownload::execResult() reads back.
QJsonObject refusal(int status, const char* label, const QString& path, const QString& message)
{
    NrqDebug("NRC").infoH() << QStringLiteral("ArchivePrepareForDownload (%1), path:").arg(QLatin1String(label))
                            << path << "message:" << message;
    return QJsonObject{{RestoreAnswer::Status, status}, {RestoreAnswer::Message, message}};
}

} // namespace

QJsonDocument ArchivePrepareForDownload(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("QJsonDocument NRQ::Cloud::ArchivePrepareForDownload(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    // Stands before the try block: a connection without an archive tier is an error, not one of
    // the refusals below.
    Api::IArchive& archive = archiveOf(connection);
    const Target target = targetOf(job);
    const QJsonObject options = job.value(JobKey::Options).toObject();
    NrqDebug("NRC").debug() << "Start ArchivePrepareForDownload job";
    QJsonObject answer;
    try {
        archive.prepareForDownload(target.container, target.path, options);
        // An accepted request carries no message, only the status.
        answer.insert(RestoreAnswer::Status, RestoreAnswer::Requested);
    } catch (const Api::Exception::ArchiveNotAvailable& error) {
        answer = refusal(RestoreAnswer::NotAvailable, "ArchiveNotAvailable", target.path, error.message());
    } catch (const Api::Exception::ArchiveRestoreAlreadyInProgress& error) {
        answer = refusal(RestoreAnswer::InProgress, "ArchiveRestoreAlreadyInProgress", target.path, error.message());
    } catch (const Api::Exception::InvalidObjectState& error) {
        // Amazon refuses the restore of an object in a readable storage class: it can be
        // downloaded as it is.
        answer = refusal(RestoreAnswer::NotArchived, "InvalidObjectState", target.path, error.message());
    }
    NrqDebug("NRC").debug() << "Finished ArchivePrepareForDownload job";
    // A refusal is also reported as success, so the operation ends as Done and ArchiveRestore can
    // choose by result().
    return QJsonDocument(JobDocument::success(job, answer));
}

QJsonDocument ArchiveCheckReadyForDownload(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::ArchiveCheckReadyForDownload(Api::IConnection "
                                             "*, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    Api::IArchive& archive = archiveOf(connection);
    const Target target = targetOf(job);
    NrqDebug("NRC").debug() << "Start ArchiveCheckReadyForDownload job";
    const bool ready = archive.checkReadyForDownload(target.container, target.path);
    NrqDebug("NRC").debug() << "Finished ArchiveCheckReadyForDownload job";
    // "Not yet" is a normal answer, not an error. It goes out as a bare number, the form
    // CheckReadyForDownload::execResult() expects.
    return QJsonDocument(JobDocument::success(job, ready ? ReadyAnswer::Ready : ReadyAnswer::NotReady));
}

QJsonDocument ArchiveFinalizeDownloaded(Api::IConnection* connection, const QJsonObject& job)
{
    NrqFullDebug trace(
        "NRC", QStringLiteral("QJsonDocument NRQ::Cloud::ArchiveFinalizeDownloaded(Api::IConnection *, const QJsonObject &)"));
    if (!connection)
        return QJsonDocument();
    Api::IArchive& archive = archiveOf(connection);
    const Target target = targetOf(job);
    NrqDebug("NRC").debug() << "Start ArchiveFinalizeDownloaded job";
    archive.finalizeDownloaded(target.container, target.path);
    NrqDebug("NRC").debug() << "Finished ArchiveFinalizeDownloaded job";
    // No result data: returning without an exception is the whole answer.
    return QJsonDocument(JobDocument::success(job));
}

} // namespace Cloud
} // namespace NRQ
