#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {

/// The JSON object of one engine job and of its answer: the account configuration,
/// "type", "id", the job's own keys and, in the answer, "status" with either
/// "result_data" or "ErrorMessage" and "ErrorCode" (keys in enginenames.h).
class JobDocument
{
public:
    /// A new job of type for the operation id: the configuration as JSON, "type",
    /// "id" and the configuration's digest.
    static QJsonObject create(const QVariantMap& config, const QString& type, const QUuid& operationId);

    /// Keyed digest of a configuration, equal for equal maps within this process and
    /// useless outside it (the key is random per process).
    static QString configDigest(const QVariantMap& config);

    /// Qt's binary JSON form, the wire form of jobs and answers.
    static QByteArray toBinary(const QJsonObject& object);
    /// The validated document of binary JSON; null when the bytes are not one.
    static QJsonDocument fromBinary(const QByteArray& bytes);

    static bool isSuccess(const QJsonObject& answer);
    /// "ErrorCode" as int, 0 when absent.
    static int errorCode(const QJsonObject& answer);
    static QString errorMessage(const QJsonObject& answer);

    /// The job with "status" "Success" and, unless result is undefined, "result_data".
    static QJsonObject success(QJsonObject job, const QJsonValue& result = QJsonValue(QJsonValue::Undefined));
    /// The job with "status" "Error", "ErrorMessage" and "ErrorCode".
    static QJsonObject failure(QJsonObject job, int code, const QString& message);

    /// Byte counts travel as JSON numbers.
    static QJsonValue fromUnsigned(quint64 value);
    /// 0 when the value is not a non-negative number.
    static quint64 toUnsigned(const QJsonValue& value);

    /// The job for a log line, credentials masked.
    static QString logText(const QJsonObject& job);
};

} // namespace Cloud
} // namespace NRQ
