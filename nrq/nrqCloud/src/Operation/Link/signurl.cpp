/*
 * Requests a signed link for one object and keeps it once it arrives. The job carries the path,
 * the SSL choice and the expiry; the signUrl job function reads them and returns the link as the
 * result data.
 */
#include "Operation/Link/signurl.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

SignUrl::SignUrl(const QVariantMap& cloudConfig, const QString& cloudPath, bool useSsl, const QDateTime& expires,
                 QObject* parent)
    : IOperationSimple(OperationType::SignUrl, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_useSsl(useSsl)
    , m_expires(expires)
{
}

SignUrl::~SignUrl() = default;

const QString& SignUrl::data() const
{
    return m_data;
}

const QString& SignUrl::cloudPath() const
{
    return m_cloudPath;
}

bool SignUrl::useSsl() const
{
    return m_useSsl;
}

const QDateTime& SignUrl::expires() const
{
    return m_expires;
}

QJsonDocument SignUrl::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::SignUrl::execJob()"));
    QJsonObject job = newJob(JobType::SignUrl);
    job.insert(JobKey::Path, m_cloudPath);
    job.insert(JobKey::UseSsl, m_useSsl);
    // The job function parses with the same Qt::ISODateWithMs, so both sides must change together.
    // An invalid QDateTime becomes an empty string, which that function answers with an error.
    job.insert(JobKey::Expires, m_expires.toString(Qt::ISODateWithMs));
    setStage(Sent);
    return QJsonDocument(job);
}

void SignUrl::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual void NRQ::Cloud::Operation::SignUrl::execResult(const QJsonObject &)"));
    const QJsonValue link = result.value(JobKey::ResultData);
    if (JobDocument::isSuccess(result) && link.isString() && !link.toString().isEmpty()) {
        // The link is stored before the state changes, so whoever reacts to Done can read it.
        m_data = link.toString();
        changeState(Done, QString());
        return;
    }
    // Reached by a success whose result is missing, not a string or empty. It has to fail here, or
    // the operation would end well with nothing in data().
    if (JobDocument::isSuccess(result)) {
        fail(ErrorCode::BadRequest, QObject::tr("The storage provider gave no signed link"));
        return;
    }
    finishFromAnswer(result);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
