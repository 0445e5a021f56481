#pragma once

#include <QJsonObject>

namespace NRQ {
namespace Cloud {

/// The one table of failure codes of the system: what a failed job answers in
/// "ErrorCode", what IOperation::errorCode() reports and what callers keep with
/// their records of failed operations.
class ErrorCode
{
public:
    enum Value : int {
        None = 0,
        Unclassified = 1,
        Provider = 2,
        Internal = 3,
        Network = 4,
        Tls = 5,
        Container = 6,
        BadRequest = 7,
        Unsupported = 8,
        Authorization = 9,
        AccessDisabled = 10,
        // 11 and 12 belong to the application.
        NoContent = 13,
        DestinationFile = 14,
        InvalidStream = 15,
        ObjectState = 18,
        // The object a download reads changed at the storage.
        ObjectChanged = 19,
        StorageClass = 20,
        Terminated = 21,
        DataWriting = 23,
        PermissionRead = 24,
        PermissionWrite = 25,
        PermissionList = 26,
        PermissionDelete = 27,
    };

    /// The error answer of job for the exception being handled: "status" "Error",
    /// "ErrorMessage" and "ErrorCode" by the exception's class, with its log lines.
    /// Call only inside a catch block.
    static QJsonObject answerCurrentException(const QJsonObject& job);
};

} // namespace Cloud
} // namespace NRQ
