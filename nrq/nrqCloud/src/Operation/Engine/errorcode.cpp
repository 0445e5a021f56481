/*
 * Maps the exception a job threw to a failure code and a message, logs it on the way and builds
 * the job's error answer from the pair. classify() rethrows the exception in flight and lets the
 * order of its catch clauses choose the row. provider() and plain() do the logging for most rows;
 * a few write their own lines. The last clause takes any type, so an unknown exception still ends
 * in an answer.
 */
#include "Operation/Engine/errorcode.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/jobdocument.h"

#include <QObject>

#include <exception>

namespace NRQ {
namespace Cloud {

namespace E = Api::Exception;

namespace {

// What a catch row yields; its log lines are already written by the time it is returned.
struct Failure
{
    int code;
    QString message;
};

// A provider error: its class and message, then the provider's reply body.
Failure provider(const char* name, const E::Operation& error, int code, bool bodyOnlyWhenSet = false)
{
    NrqDebug("NRC").warning() << QStringLiteral("Cloud operation error (%1):").arg(QLatin1String(name))
                              << error.message();
    // With bodyOnlyWhenSet an empty reply body writes no line; without it the line appears even
    // for an empty body. The body passes through the log mask first and does not become part of
    // the answer.
    if (!bodyOnlyWhenSet || !error.data().isEmpty())
        NrqDebug("NRC").infoH() << Api::LogMask::body(error.data());
    return {code, error.message()};
}

// For errors logged without a provider reply: label and message are all that is written.
Failure plain(const char* label, const E::Base& error, int code)
{
    NrqDebug("NRC").warning() << label << error.message();
    return {code, error.message()};
}

// Most derived classes first: every class in rows before Operation derives from it, SslProblem
// from Network and FileNotFound from ClientRuntimeError.
Failure classify()
{
    try {
        // A bare throw with no exception being handled ends the process through std::terminate,
        // which is why this may run only underneath a catch block.
        throw;
    } catch (const E::BadRequest& e) {
        return provider("BadRequest", e, ErrorCode::BadRequest);
    } catch (const E::ContainerDoesNotExist& e) {
        return provider("ContainerDoesNotExist", e, ErrorCode::Container);
    } catch (const E::InvalidArgument& e) {
        return provider("InvalidArgument", e, ErrorCode::BadRequest);
    } catch (const E::InvalidResourceName& e) {
        return provider("InvalidResourceName", e, ErrorCode::BadRequest);
    } catch (const E::InvalidContainerName& e) {
        return provider("InvalidContainerName", e, ErrorCode::Container);
    } catch (const E::InvalidData& e) {
        return provider("InvalidData", e, ErrorCode::BadRequest);
    } catch (const E::SignatureDoesNotMatch& e) {
        return provider("SignatureDoesNotMatch", e, ErrorCode::Authorization);
    } catch (const E::UnsupportedOperation& e) {
        return provider("UnsupportedOperation", e, ErrorCode::Unsupported);
    } catch (const E::WrongAutorizationType& e) {
        return provider("WrongAutorizationType", e, ErrorCode::Authorization);
    } catch (const E::InvalidObjectState& e) {
        return provider("InvalidObjectState", e, ErrorCode::ObjectState);
    } catch (const E::ObjectChanged& e) {
        return provider("ObjectChanged", e, ErrorCode::ObjectChanged, true);
    } catch (const E::NoContent& e) {
        return provider("NoContent", e, ErrorCode::NoContent, true);
    } catch (const E::NotSupportedStorageClass& e) {
        return provider("NotSupportedStorageClass", e, ErrorCode::StorageClass);
    } catch (const E::DataWritingError& e) {
        NrqDebug("NRC").warning() << "Cloud operation error (DataWritingError):" << e.message();
        return {ErrorCode::DataWriting, e.message()};
    } catch (const E::InvalidAutorizationAccount& e) {
        return provider("InvalidAutorizationAccount", e, ErrorCode::Authorization);
    } catch (const E::CreateDestinationFileError& e) {
        Failure failure = provider("CreateDestinationFileError", e, ErrorCode::DestinationFile);
        if (!e.path().isEmpty())
            NrqDebug("NRC").infoH() << "Path:" << e.path();
        return failure;
    } catch (const E::PermissionError& e) {
        NrqDebug("NRC").warning() << "Cloud operation error (PermissionError)";
        // The permission type is added to the first permission code, so its numbers must follow
        // the order read, write, list, delete of the code table. A type of 2 gives 24 + 2 = 26,
        // PermissionList. The answer carries a fixed text instead of the exception's message.
        return {ErrorCode::PermissionRead + static_cast<int>(e.type()), QStringLiteral("Permission error")};
    } catch (const E::AllAccessDisabled& e) {
        return provider("AllAccessDisabled", e, ErrorCode::AccessDisabled);
    } catch (const E::Operation& e) {
        // Catches the provider errors without a row of their own. Moved further up, it would take
        // over the derived rows below it and their codes would be lost.
        return provider("Operation", e, ErrorCode::Provider);
    } catch (const E::Unknown& e) {
        NrqDebug("NRC").warning() << "Cloud operation error (Unknown):" << e.message();
        return {ErrorCode::Unclassified, e.message()};
    } catch (const E::SslProblem& e) {
        // Ahead of its base class Network; the other way round a TLS failure would be answered
        // with 4 instead of 5.
        return plain("Ssl problem:", e, ErrorCode::Tls);
    } catch (const E::Terminated& e) {
        return plain("Abort exception:", e, ErrorCode::Terminated);
    } catch (const E::Network& e) {
        return plain("Network problem:", e, ErrorCode::Network);
    } catch (const E::InternalError& e) {
        return plain("Exception internal error:", e, ErrorCode::Internal);
    } catch (const E::FileNotFound& e) {
        // Shares code 13 with the NoContent row, so a caller that looks at the code alone cannot
        // tell the two apart.
        return plain("Destination file or directory problem:", e, ErrorCode::NoContent);
    } catch (const E::Base& e) {
        return plain("Base exception:", e, ErrorCode::Unclassified);
    } catch (const std::exception& e) {
        // Reached by standard library exceptions such as std::bad_alloc; what() is taken as UTF-8
        // text.
        const QString text = QString::fromUtf8(e.what());
        NrqDebug("NRC").warning() << "exception!" << text;
        return {ErrorCode::Unclassified, text};
    } catch (...) {
        NrqDebug("NRC").warning() << "exception!";
        // An unknown type offers no message to read, so the answer gets a fixed one.
        return {ErrorCode::Unclassified, QObject::tr("Unknow error")};
    }
}

} // namespace

// Classifying also writes the log, so a second call for the same exception would log it twice.
QJsonObject ErrorCode::answerCurrentException(const QJsonObject& job)
{
    const Failure failure = classify();
    return JobDocument::failure(job, failure.code, failure.message);
}

} // namespace Cloud
} // namespace NRQ
