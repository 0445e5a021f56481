/*
 * Builds, reads and converts the JSON objects that pass between the engine's threads. A job starts
 * as the account configuration with its type, id and a keyed digest added; success() and failure()
 * turn that same object into the answer, so an answer still carries the job's id and other keys.
 * The process-wide state is the digest key and the one-time registration of secret names, both
 * made on first use.
 */
#include "Operation/Engine/jobdocument.h"

#include "Foundation/Http/logmask.h"
#include "Operation/Engine/enginenames.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace NRQ {
namespace Cloud {

namespace {

const QByteArray& digestKey()
{
    // Filled once, on the first call, and kept until the process ends, so digests made by
    // different threads can be compared. The 32 bytes are written as 32 / 4 = 8 random 32-bit
    // words.
    static const QByteArray key = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    return key;
}

// Account credentials travel in every job; the masking helper knows the
// transport's secret names, these are the configuration's own.
bool registerSecretNames()
{
    for (const char* name : {"AccessKey", "SecretKey", "Password", "ApiKey", "ApplicationKey",
                             "PrivateKey", "Passphrase", "RefreshToken", "InitCode", "ServiceAccount", "ConfigDigest"})
        Api::LogMask::addSecretName(name);
    return true;
}

} // namespace

QJsonObject JobDocument::create(const QVariantMap& config, const QString& type, const QUuid& operationId)
{
    QJsonObject job = QJsonObject::fromVariantMap(config);
    // The engine's keys go in after the configuration and replace entries of the same name. The
    // digest covers the configuration alone, so jobs that differ in type or id share one.
    job.insert(JobKey::Type, type);
    job.insert(JobKey::Id, operationId.toString());
    job.insert(JobKey::ConfigDigest, configDigest(config));
    return job;
}

QString JobDocument::configDigest(const QVariantMap& config)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // QVariantMap iterates in key order, so the order in which settings were inserted does not
        // change the bytes.
        stream << config;
    }
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(bytes, digestKey(), QCryptographicHash::Sha256).toHex());
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

QByteArray JobDocument::toBinary(const QJsonObject& object)
{
    return QJsonDocument(object).toBinaryData();
}

QJsonDocument JobDocument::fromBinary(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QJsonDocument();
    return QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate);
}

QT_WARNING_POP

bool JobDocument::isSuccess(const QJsonObject& answer)
{
    return answer.value(JobKey::Status).toString() == JobStatus::Success;
}

int JobDocument::errorCode(const QJsonObject& answer)
{
    return answer.value(JobKey::ErrorCode).toInt(0);
}

QString JobDocument::errorMessage(const QJsonObject& answer)
{
    return answer.value(JobKey::ErrorMessage).toString();
}

QJsonObject JobDocument::success(QJsonObject job, const QJsonValue& result)
{
    job.insert(JobKey::Status, JobStatus::Success);
    if (!result.isUndefined())
        job.insert(JobKey::ResultData, result);
    return job;
}

QJsonObject JobDocument::failure(QJsonObject job, int code, const QString& message)
{
    job.insert(JobKey::Status, JobStatus::Error);
    job.insert(JobKey::ErrorMessage, message);
    job.insert(JobKey::ErrorCode, code);
    return job;
}

QJsonValue JobDocument::fromUnsigned(quint64 value)
{
    return QJsonValue::fromVariant(QVariant::fromValue(value));
}

quint64 JobDocument::toUnsigned(const QJsonValue& value)
{
    if (!value.isDouble() || value.toDouble() < 0)
        return 0;
    bool ok = false;
    const quint64 number = value.toVariant().toULongLong(&ok);
    return ok ? number : 0;
}

QString JobDocument::logText(const QJsonObject& job)
{
    // The static makes the registration run once, before the first text is masked.
    static const bool registered = registerSecretNames();
    Q_UNUSED(registered)
    return Api::LogMask::body(QJsonDocument(job).toJson(QJsonDocument::Compact), 4096);
}

} // namespace Cloud
} // namespace NRQ
