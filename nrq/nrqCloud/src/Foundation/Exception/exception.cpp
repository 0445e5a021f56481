/*
 * Builds the exceptions of the cloud layer, in which each type settles for its handler what went
 * wrong and whether a repeat makes sense. A constructor passes its message and retry flag up the
 * chain to Base, which hands the message on to the general NRQ exception. Failures tied to a
 * provider request go through Operation, which adds a status code and reply body; transfer, stop
 * and internal failures derive from Base without them. Values are set at construction and only
 * read afterwards. Several types share one status code, so handlers tell them apart by type and
 * must catch a derived type before its base.
 */
#include "Foundation/Exception/exception.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

// The flag has no default and no setter, so every derived constructor has to decide on it and a
// handler cannot change it later.
Base::Base(const QString& message, bool retry)
    : ::NRQ::Exception::Base(message)
    , m_retry(retry)
{
}

Base::~Base() = default;

bool Base::retry() const
{
    return m_retry;
}

InternalError::InternalError(const QString& message)
    : Base(message, false)
{
}

InternalError::~InternalError() = default;

// Does not check that the code fits the flag or the body: the derived constructors below keep
// those combinations consistent.
Operation::Operation(int code, const QByteArray& data, const QString& message, bool retry)
    : Base(message, retry)
    , m_data(data)
    , m_code(code)
{
}

Operation::~Operation() = default;

int Operation::code() const
{
    return m_code;
}

// The reference points into the exception, so a handler that needs the body after its catch block
// ends must copy it.
const QByteArray& Operation::data() const
{
    return m_data;
}

// 200 is a success status in HTTP: the request was answered, but the body was unusable. A handler
// must therefore not read a code() in the 2xx range as proof that nothing failed. The text is
// translated when the exception is built, so compare the type and not the message.
InvalidData::InvalidData(const QByteArray& data)
    : Operation(200, data, QObject::tr("Invalid data format"), false)
{
}

InvalidData::InvalidData(const QByteArray& data, const QString& message)
    : Operation(200, data, message, false)
{
}

InvalidData::~InvalidData() = default;

// Not retryable, because the same request would reach the same region again; region() carries the
// value a handler can use to build a different one.
WrongRegion::WrongRegion(const QByteArray& data, const QString& message, const QString& region)
    : Operation(400, data, message, false)
    , m_region(region)
{
}

WrongRegion::~WrongRegion() = default;

const QString& WrongRegion::region() const
{
    return m_region;
}

// Another success status reported as a failure, here with an empty body. The overload below keeps
// the code, body and text its caller passes.
NoContent::NoContent()
    : Operation(204, QByteArray(), QObject::tr("No Content"), false)
{
}

NoContent::NoContent(int code, const QByteArray& data, const QString& message)
    : Operation(code, data, message, false)
{
}

NoContent::~NoContent() = default;

// 0 is not an HTTP status, so code() cannot be confused with a provider's answer; the body is
// empty for the same reason.
UnsupportedOperation::UnsupportedOperation()
    : Operation(0, QByteArray(), QObject::tr("Operation is not supported in this cloud"), false)
{
}

UnsupportedOperation::UnsupportedOperation(const QString& message)
    : Operation(0, QByteArray(), message, false)
{
}

UnsupportedOperation::~UnsupportedOperation() = default;

WrongAutorizationType::WrongAutorizationType(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

WrongAutorizationType::~WrongAutorizationType() = default;

ContainerDoesNotExist::ContainerDoesNotExist(const QByteArray& data, const QString& message)
    : Operation(404, data, message, false)
{
}

ContainerDoesNotExist::~ContainerDoesNotExist() = default;

InvalidArgument::InvalidArgument(const QByteArray& data, const QString& message, const QString& argument)
    : Operation(400, data, message, false)
    , m_argument(argument)
{
}

InvalidArgument::~InvalidArgument() = default;

const QString& InvalidArgument::argument() const
{
    return m_argument;
}

InvalidContainerName::InvalidContainerName(const QByteArray& data, const QString& message, const QString& name)
    : Operation(400, data, message, false)
    , m_name(name)
{
}

InvalidContainerName::~InvalidContainerName() = default;

const QString& InvalidContainerName::name() const
{
    return m_name;
}

// Repeating the request unchanged would only meet the redirect again, hence no retry. Following it
// means making a new request from endpoint().
TemporaryRedirect::TemporaryRedirect(const QByteArray& data, const QString& message, const QUrl& endpoint,
                                     const QMap<QByteArray, QByteArray>& headers)
    : Operation(307, data, message, false)
    , m_endpoint(endpoint)
    , m_headers(headers)
{
}

TemporaryRedirect::~TemporaryRedirect() = default;

const QUrl& TemporaryRedirect::endpoint() const
{
    return m_endpoint;
}

// Keys are byte arrays compared by exact bytes, so a lookup must use the same letter case in which
// the header name was stored.
const QMap<QByteArray, QByteArray>& TemporaryRedirect::headers() const
{
    return m_headers;
}

SignatureDoesNotMatch::SignatureDoesNotMatch(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

SignatureDoesNotMatch::~SignatureDoesNotMatch() = default;

BadRequest::BadRequest(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

BadRequest::~BadRequest() = default;

InvalidAutorizationAccount::InvalidAutorizationAccount(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

InvalidAutorizationAccount::~InvalidAutorizationAccount() = default;

ContentSHA256Mismatch::ContentSHA256Mismatch(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

ContentSHA256Mismatch::~ContentSHA256Mismatch() = default;

// The one type here that pairs a fixed 400 with a retry. Code that decides by status alone would
// treat it like BadRequest and give up, so ask retry() instead.
RequestTimeout::RequestTimeout(const QByteArray& data, const QString& message)
    : Operation(400, data, message, true)
{
}

RequestTimeout::~RequestTimeout() = default;

AccessDenied::AccessDenied(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

AccessDenied::~AccessDenied() = default;

CreateContainerError::CreateContainerError(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

CreateContainerError::~CreateContainerError() = default;

// Carries 403 although the failure concerns a local file: code() alone does not show that the
// provider refused access. path() names the file.
CreateDestinationFileError::CreateDestinationFileError(const QByteArray& data, const QString& message,
                                                       const QString& path)
    : Operation(403, data, message, false)
    , m_path(path)
{
}

CreateDestinationFileError::~CreateDestinationFileError() = default;

const QString& CreateDestinationFileError::path() const
{
    return m_path;
}

InvalidObjectName::InvalidObjectName(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

InvalidObjectName::~InvalidObjectName() = default;

CreateObjectError::CreateObjectError(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

CreateObjectError::~CreateObjectError() = default;

DownloadDataError::DownloadDataError()
    : Operation(400, QByteArray(), QObject::tr("Unknown error on download data"), false)
{
}

DownloadDataError::DownloadDataError(const QString& message)
    : Operation(400, QByteArray(), message, false)
{
}

DownloadDataError::DownloadDataError(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

// The only constructor of this type that takes the status from its caller; the three others report
// 400.
DownloadDataError::DownloadDataError(int code, const QByteArray& data, const QString& message)
    : Operation(code, data, message, false)
{
}

DownloadDataError::~DownloadDataError() = default;

InvalidObjectState::InvalidObjectState(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

InvalidObjectState::~InvalidObjectState() = default;

// The reverse of most types here: the caller supplies the status, while the text is fixed.
ObjectChanged::ObjectChanged(int code, const QByteArray& data)
    : Operation(code, data, QObject::tr("The object changed at the storage during the download"), false)
{
}

ObjectChanged::~ObjectChanged() = default;

AllAccessDisabled::AllAccessDisabled(const QByteArray& data, const QString& message)
    : Operation(403, data, message, false)
{
}

AllAccessDisabled::~AllAccessDisabled() = default;

ArchiveRestoreAlreadyInProgress::ArchiveRestoreAlreadyInProgress(const QByteArray& data, const QString& message)
    : Operation(409, data, message, false)
{
}

ArchiveRestoreAlreadyInProgress::~ArchiveRestoreAlreadyInProgress() = default;

// Retryable, as is TemporarilyUnavailable with the same 503: the condition may pass without any
// change to the request.
ArchiveNotAvailable::ArchiveNotAvailable(const QByteArray& data, const QString& message)
    : Operation(503, data, message, true)
{
}

ArchiveNotAvailable::~ArchiveNotAvailable() = default;

NotSupportedStorageClass::NotSupportedStorageClass(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

NotSupportedStorageClass::~NotSupportedStorageClass() = default;

InvalidResourceName::InvalidResourceName(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

InvalidResourceName::~InvalidResourceName() = default;

MultipartUploadError::MultipartUploadError(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

MultipartUploadError::~MultipartUploadError() = default;

// Shares 404 with ContainerDoesNotExist, so a handler that looks only at the code cannot tell a
// lost upload from a missing container.
MultipartInvalidUploadId::MultipartInvalidUploadId(const QByteArray& data, const QString& message)
    : Operation(404, data, message, false)
{
}

MultipartInvalidUploadId::~MultipartInvalidUploadId() = default;

InvalidRequest::InvalidRequest(const QByteArray& data, const QString& message)
    : Operation(400, data, message, false)
{
}

InvalidRequest::~InvalidRequest() = default;

// Message and body are both empty. Whoever shows this error has to form the text from type(), or
// the user sees a blank one.
PermissionError::PermissionError(Type type)
    : Operation(401, QByteArray(), QString(), false)
    , m_type(type)
{
}

PermissionError::~PermissionError() = default;

PermissionError::Type PermissionError::type() const
{
    return m_type;
}

TemporarilyUnavailable::TemporarilyUnavailable(const QByteArray& data, const QString& message)
    : Operation(503, data, message, true)
{
}

TemporarilyUnavailable::~TemporarilyUnavailable() = default;

// Transfer failures are retryable unless a derived type says otherwise through the protected
// constructor below.
Network::Network(int code, const QString& message)
    : Network(code, message, true)
{
}

Network::Network(int code, const QString& message, bool retry)
    : Base(message, retry)
    , m_code(code)
{
}

Network::~Network() = default;

// Not an HTTP status and not comparable with Operation::code(): the same number means different
// things in the two types.
int Network::code() const
{
    return m_code;
}

// Goes through the protected constructor to turn the retry off, since the same connection set-up
// would be expected to fail again. A handler for Network also catches this type, so its own
// handler must come first.
SslProblem::SslProblem(int code, const QString& message)
    : Network(code, message, false)
{
}

SslProblem::~SslProblem() = default;

Terminated::Terminated()
    : Base(QObject::tr("Command is terminated by user"), false)
{
}

// The message is the same as without an earlier failure; the cause appears only in
// earlierFailure(), so a log that prints just the message loses it.
Terminated::Terminated(const QString& earlierFailure)
    : Base(QObject::tr("Command is terminated by user"), false)
    , m_earlierFailure(earlierFailure)
{
}

Terminated::~Terminated() = default;

const QString& Terminated::earlierFailure() const
{
    return m_earlierFailure;
}

DataWritingError::DataWritingError()
    : Base(QObject::tr("Data writing was interrupted."), false)
{
}

DataWritingError::DataWritingError(const QString& message)
    : Base(message, false)
{
}

DataWritingError::~DataWritingError() = default;

// The flag is fixed to true and, unlike in Network, no constructor lets a derived type choose
// another value.
ClientRuntimeError::ClientRuntimeError(int code, const QString& message)
    : Base(message, true)
    , m_code(code)
{
}

ClientRuntimeError::~ClientRuntimeError() = default;

int ClientRuntimeError::code() const
{
    return m_code;
}

// Also caught by a handler for ClientRuntimeError, which has no path(); put the handler for this
// type first where the path is needed.
FileNotFound::FileNotFound(int code, const QString& message, const QString& path)
    : ClientRuntimeError(code, message)
    , m_path(path)
{
}

FileNotFound::~FileNotFound() = default;

const QString& FileNotFound::path() const
{
    return m_path;
}

// This default text is not passed through tr(), so it reads the same in every interface language.
Unknown::Unknown()
    : Base(QStringLiteral("Unknown cloud exception"), false)
{
}

Unknown::Unknown(const QString& message)
    : Base(message, false)
{
}

Unknown::~Unknown() = default;

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
