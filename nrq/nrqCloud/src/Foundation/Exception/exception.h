#pragma once

#include "Exception/exception.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

/// Root of every failure libnrqCloud throws: a message and whether the failed
/// request may be repeated unchanged.
class Base : public ::NRQ::Exception::Base
{
public:
    Base(const QString& message, bool retry);
    ~Base() override;

    bool retry() const;

private:
    bool m_retry;
};

/// A failure inside the library itself (for example a plug-in that cannot be loaded).
class InternalError : public Base
{
public:
    explicit InternalError(const QString& message);
    ~InternalError() override;
};

/// A provider error: the status code and the reply body the provider sent.
class Operation : public Base
{
public:
    Operation(int code, const QByteArray& data, const QString& message, bool retry);
    ~Operation() override;

    int code() const;
    const QByteArray& data() const;

private:
    QByteArray m_data;
    int m_code;
};

/// A provider reply that cannot be used.
class InvalidData : public Operation
{
public:
    explicit InvalidData(const QByteArray& data);
    /// With a message that says what the reply lacked.
    InvalidData(const QByteArray& data, const QString& message);
    ~InvalidData() override;
};

/// The request went to the wrong region of the provider.
class WrongRegion : public Operation
{
public:
    WrongRegion(const QByteArray& data, const QString& message, const QString& region);
    ~WrongRegion() override;

    const QString& region() const;

private:
    QString m_region;
};

class NoContent : public Operation
{
public:
    NoContent();
    NoContent(int code, const QByteArray& data, const QString& message);
    ~NoContent() override;
};

/// An operation the provider does not offer.
class UnsupportedOperation : public Operation
{
public:
    UnsupportedOperation();
    explicit UnsupportedOperation(const QString& message);
    ~UnsupportedOperation() override;
};

class WrongAutorizationType : public Operation
{
public:
    WrongAutorizationType(const QByteArray& data, const QString& message);
    ~WrongAutorizationType() override;
};

class ContainerDoesNotExist : public Operation
{
public:
    ContainerDoesNotExist(const QByteArray& data, const QString& message);
    ~ContainerDoesNotExist() override;
};

class InvalidArgument : public Operation
{
public:
    InvalidArgument(const QByteArray& data, const QString& message, const QString& argument);
    ~InvalidArgument() override;

    const QString& argument() const;

private:
    QString m_argument;
};

class InvalidContainerName : public Operation
{
public:
    InvalidContainerName(const QByteArray& data, const QString& message, const QString& name);
    ~InvalidContainerName() override;

    const QString& name() const;

private:
    QString m_name;
};

/// The provider sends the request elsewhere: the endpoint to use and the reply headers.
class TemporaryRedirect : public Operation
{
public:
    TemporaryRedirect(const QByteArray& data, const QString& message, const QUrl& endpoint,
                      const QMap<QByteArray, QByteArray>& headers);
    ~TemporaryRedirect() override;

    const QUrl& endpoint() const;
    const QMap<QByteArray, QByteArray>& headers() const;

private:
    QUrl m_endpoint;
    QMap<QByteArray, QByteArray> m_headers;
};

class SignatureDoesNotMatch : public Operation
{
public:
    SignatureDoesNotMatch(const QByteArray& data, const QString& message);
    ~SignatureDoesNotMatch() override;
};

class BadRequest : public Operation
{
public:
    BadRequest(const QByteArray& data, const QString& message);
    ~BadRequest() override;
};

class InvalidAutorizationAccount : public Operation
{
public:
    InvalidAutorizationAccount(const QByteArray& data, const QString& message);
    ~InvalidAutorizationAccount() override;
};

class ContentSHA256Mismatch : public Operation
{
public:
    ContentSHA256Mismatch(const QByteArray& data, const QString& message);
    ~ContentSHA256Mismatch() override;
};

class RequestTimeout : public Operation
{
public:
    RequestTimeout(const QByteArray& data, const QString& message);
    ~RequestTimeout() override;
};

class AccessDenied : public Operation
{
public:
    AccessDenied(const QByteArray& data, const QString& message);
    ~AccessDenied() override;
};

class CreateContainerError : public Operation
{
public:
    CreateContainerError(const QByteArray& data, const QString& message);
    ~CreateContainerError() override;
};

/// The local file a download writes into cannot be created.
class CreateDestinationFileError : public Operation
{
public:
    CreateDestinationFileError(const QByteArray& data, const QString& message, const QString& path);
    ~CreateDestinationFileError() override;

    const QString& path() const;

private:
    QString m_path;
};

class InvalidObjectName : public Operation
{
public:
    InvalidObjectName(const QByteArray& data, const QString& message);
    ~InvalidObjectName() override;
};

class CreateObjectError : public Operation
{
public:
    CreateObjectError(const QByteArray& data, const QString& message);
    ~CreateObjectError() override;
};

class DownloadDataError : public Operation
{
public:
    DownloadDataError();
    explicit DownloadDataError(const QString& message);
    DownloadDataError(const QByteArray& data, const QString& message);
    DownloadDataError(int code, const QByteArray& data, const QString& message);
    ~DownloadDataError() override;
};

class InvalidObjectState : public Operation
{
public:
    InvalidObjectState(const QByteArray& data, const QString& message);
    ~InvalidObjectState() override;
};

/// The object is no longer the one a download began to read: its stored version changed,
/// or it became shorter than a range asked of it. Never repeated unchanged.
class ObjectChanged : public Operation
{
public:
    ObjectChanged(int code, const QByteArray& data);
    ~ObjectChanged() override;
};

class AllAccessDisabled : public Operation
{
public:
    AllAccessDisabled(const QByteArray& data, const QString& message);
    ~AllAccessDisabled() override;
};

class ArchiveRestoreAlreadyInProgress : public Operation
{
public:
    ArchiveRestoreAlreadyInProgress(const QByteArray& data, const QString& message);
    ~ArchiveRestoreAlreadyInProgress() override;
};

class ArchiveNotAvailable : public Operation
{
public:
    ArchiveNotAvailable(const QByteArray& data, const QString& message);
    ~ArchiveNotAvailable() override;
};

class NotSupportedStorageClass : public Operation
{
public:
    NotSupportedStorageClass(const QByteArray& data, const QString& message);
    ~NotSupportedStorageClass() override;
};

class InvalidResourceName : public Operation
{
public:
    InvalidResourceName(const QByteArray& data, const QString& message);
    ~InvalidResourceName() override;
};

class MultipartUploadError : public Operation
{
public:
    MultipartUploadError(const QByteArray& data, const QString& message);
    ~MultipartUploadError() override;
};

class MultipartInvalidUploadId : public Operation
{
public:
    MultipartInvalidUploadId(const QByteArray& data, const QString& message);
    ~MultipartInvalidUploadId() override;
};

class InvalidRequest : public Operation
{
public:
    InvalidRequest(const QByteArray& data, const QString& message);
    ~InvalidRequest() override;
};

/// The credentials lack the right named by type().
class PermissionError : public Operation
{
public:
    enum Type : int {
        Read = 0,
        Write = 1,
        List = 2,
        Delete = 3
    };

    explicit PermissionError(Type type);
    ~PermissionError() override;

    Type type() const;

private:
    Type m_type;
};

class TemporarilyUnavailable : public Operation
{
public:
    TemporarilyUnavailable(const QByteArray& data, const QString& message);
    ~TemporarilyUnavailable() override;
};

/// A failed transfer: the transfer library's error number and text.
class Network : public Base
{
public:
    Network(int code, const QString& message);
    ~Network() override;

    int code() const;

protected:
    Network(int code, const QString& message, bool retry);

private:
    int m_code;
};

/// The TLS case of a failed transfer; never repeated.
class SslProblem : public Network
{
public:
    SslProblem(int code, const QString& message);
    ~SslProblem() override;
};

/// A transfer aborted because the user stopped the work.
class Terminated : public Base
{
public:
    Terminated();
    /// A stop that came after an attempt of the request failed, in the pause before the next:
    /// earlierFailure is what that attempt met.
    explicit Terminated(const QString& earlierFailure);
    ~Terminated() override;

    /// The failure of the attempt before the stop; empty when none failed.
    const QString& earlierFailure() const;

private:
    QString m_earlierFailure;
};

/// Received data that the destination did not take.
class DataWritingError : public Base
{
public:
    DataWritingError();
    explicit DataWritingError(const QString& message);
    ~DataWritingError() override;
};

/// A failed SFTP transfer: the transfer library's error number and text.
class ClientRuntimeError : public Base
{
public:
    ClientRuntimeError(int code, const QString& message);
    ~ClientRuntimeError() override;

    int code() const;

private:
    int m_code;
};

/// A remote file that the SFTP server does not have.
class FileNotFound : public ClientRuntimeError
{
public:
    FileNotFound(int code, const QString& message, const QString& path);
    ~FileNotFound() override;

    const QString& path() const;

private:
    QString m_path;
};

/// A transfer failure of no known kind.
class Unknown : public Base
{
public:
    Unknown();
    explicit Unknown(const QString& message);
    ~Unknown() override;
};

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
