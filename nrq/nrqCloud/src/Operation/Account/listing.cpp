/*
 * Requests one page of a listing and keeps its records along with the marker for the page after
 * it. The request values are fixed at construction and copied into the job by execJob();
 * execResult() then fills the results from the answer. To go on, a caller feeds marker() into a
 * new object, since the starting marker here cannot change.
 */
#include "Operation/Account/listing.h"

#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

Listing::Listing(const QVariantMap& cloudConfig, const QString& prefix, const QString& marker,
                 const QString& delimiter, ushort maxCount, QObject* parent)
    : IOperationSimple(OperationType::Listing, cloudConfig, parent)
    , m_prefix(prefix)
    , m_marker(marker)
    , m_delimiter(delimiter)
    , m_maxCount(maxCount)
{
}

Listing::~Listing() = default;

const QJsonArray& Listing::data() const
{
    return m_data;
}

// Gives the marker from the answer, not the one passed to the constructor.
const QString& Listing::marker() const
{
    return m_nextMarker;
}

const QString& Listing::prefix() const
{
    return m_prefix;
}

const QString& Listing::delimiter() const
{
    return m_delimiter;
}

ushort Listing::maxCount() const
{
    return m_maxCount;
}

QJsonDocument Listing::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("virtual QJsonDocument NRQ::Cloud::Operation::Listing::execJob()"));
    QJsonObject job = newJob(JobType::Listing);
    job.insert(JobKey::Marker, m_marker);
    job.insert(JobKey::Prefix, m_prefix);
    job.insert(JobKey::Delimiter, m_delimiter);
    // QJsonValue has no constructor for ushort; int holds its full range up to 65535.
    job.insert(JobKey::MaxCount, int(m_maxCount));
    setStage(Sent);
    return QJsonDocument(job);
}

void Listing::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("virtual void NRQ::Cloud::Operation::Listing::execResult(const QJsonObject &)"));
    if (JobDocument::isSuccess(result) && result.contains(JobKey::ResultData)) {
        m_data = result.value(JobKey::ResultData).toArray();
        // Without a marker in the answer m_nextMarker stays empty, which tells the caller that no
        // page follows.
        if (result.contains(JobKey::Marker))
            m_nextMarker = result.value(JobKey::Marker).toString();
        changeState(Done, QString());
        return;
    }
    fail(JobDocument::errorCode(result), JobDocument::errorMessage(result));
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
