/*
 * Downloads an object or a byte range into a device with a position and resumes where a transfer
 * broke off. makeJob hands out the first job, or a retry once its pause is over; resultJob takes
 * the answer and either ends the operation or plans a retry. Progress is read off the device, as
 * its position minus the one at construction, so nothing else may move the device meanwhile. The
 * stage goes from NotBuilt to Sent, then alternates between RetryDue and Sent until it is Over.
 */
#include "Operation/Download/downloadauto2stream.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Records/objectversion.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"

#include <QIODevice>
#include <QMutexLocker>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Operation {

namespace {

// Offsets travel as JSON numbers (doubles): exact up to here, far past any object.
constexpr quint64 LargestOffset = quint64(1) << 53;
// The extent of a range up to the object's end when its length is unknown.
constexpr quint64 ToTheEnd = LargestOffset;
const QString ContentLength = QStringLiteral("content-length");

// Read afresh at each check, so a changed setting also counts for a download under way.
unsigned int retryCount()
{
    return Core::GlobalConfig::instance().retryCount();
}

} // namespace

// The start position is taken here and not when the first job is built: a device moved in between
// would give a wrong byte count. A null device is accepted for now and reported by execJob.
DownloadAuto2Stream::DownloadAuto2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, QIODevice* device,
                                         quint64 position, quint64 size, bool ranged, QObject* parent)
    : IOperation(OperationType::DownloadAuto2Stream, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_device(device)
    , m_position(position)
    , m_size(size)
    , m_startPosition(device ? std::max<qint64>(device->pos(), 0) : 0)
    , m_ranged(ranged)
    , m_clock(&Utility::MonotonicClock::steadyNow)
{
}

DownloadAuto2Stream::~DownloadAuto2Stream()
{
    if (!m_streamId.isNull())
        StreamManager::instance().remove(m_streamId);
}

const QVariantMap& DownloadAuto2Stream::metaData() const
{
    return m_metaData;
}

void DownloadAuto2Stream::setObjectVersion(const QString& version)
{
    QMutexLocker locker(&m_mutex);
    m_version = version;
}

void DownloadAuto2Stream::setClock(Utility::MonotonicClock::Now clock)
{
    QMutexLocker locker(&m_mutex);
    // An empty clock is replaced, so m_clock can be called without a check.
    m_clock = clock ? std::move(clock) : Utility::MonotonicClock::Now(&Utility::MonotonicClock::steadyNow);
}

// A code not listed here counts as curable and leads to a retry, so a new permanent error has to
// be added to the list.
bool DownloadAuto2Stream::isFinalCode(int code)
{
    switch (code) {
    case ErrorCode::Tls:
    case ErrorCode::Container:
    case ErrorCode::BadRequest:
    case ErrorCode::Unsupported:
    case ErrorCode::Authorization:
    case ErrorCode::NoContent:
    case ErrorCode::ObjectState:
    case ErrorCode::ObjectChanged:
    case ErrorCode::Terminated:
    case ErrorCode::DataWriting:
        return true;
    default:
        return false;
    }
}

QJsonDocument DownloadAuto2Stream::makeJob()
{
    // The private methods called from here run under this lock and must not take it again, as a
    // QMutex is not recursive by default.
    QMutexLocker locker(&m_mutex);
    switch (m_stage) {
    case NotBuilt:
        return execJob();
    case RetryDue:
        // The pause is no sleep: the task thread keeps turning and sees the engine's stop.
        if (Api::ClientCurl::stopRequested()) {
            finishAt(ErrorCode::Terminated, Api::Exception::Terminated().message(), QStringLiteral("stopped"));
            return QJsonDocument();
        }
        // A null document means that there is no job yet; the stage stays RetryDue, so the next
        // call looks at the clock again.
        if (m_clock() < m_retryAt)
            return QJsonDocument();
        return retryJob();
    default:
        return QJsonDocument();
    }
}

void DownloadAuto2Stream::resultJob(const QJsonDocument& result)
{
    QMutexLocker locker(&m_mutex);
    // Only the answer to the job under way counts. A second answer to the same job finds another
    // stage and is dropped, so it cannot use up a retry.
    if (result.isNull() || !result.isObject() || m_stage != Sent)
        return;
    execResult(result.object());
}

QJsonDocument DownloadAuto2Stream::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::DownloadAuto2Stream::execJob()"));
    if (!m_device || !m_device->isWritable()) {
        finishAt(ErrorCode::DataWriting, QObject::tr("The output stream is not open for writing"), QString());
        return QJsonDocument();
    }
    // Bytes written are measured by the device's position: a one-way device has none.
    if (m_device->isSequential()) {
        finishAt(ErrorCode::BadRequest, QObject::tr("The download needs an output stream with a position"),
                 QString());
        return QJsonDocument();
    }
    if (!m_ranged)
        return wholeJob();
    // Written with subtractions so that nothing wraps: the earlier tests ensure that size is at
    // least 1 and position at most 2^53. From position 2^53 a size of 1 still passes (0 > 0 is
    // false), while a size of 2 is refused.
    if (m_size == 0 || m_position > LargestOffset || m_size - 1 > LargestOffset - m_position) {
        finishAt(ErrorCode::BadRequest,
                 QObject::tr("Invalid download range: %1 bytes from %2").arg(m_size).arg(m_position), QString());
        return QJsonDocument();
    }
    return rangeJob(m_position, m_size);
}

QJsonDocument DownloadAuto2Stream::retryJob()
{
    // With position 100, size 50 and 20 bytes written, first is 120 and remaining is 30, so the
    // job asks for bytes 120 to 149.
    const quint64 done = written();
    const quint64 first = (m_ranged ? m_position : 0) + done;
    const quint64 total = expected();
    // Without a known length the rest is asked up to the object's end.
    const quint64 remaining = total > done ? total - done : 0;
    NrqDebug("NRC").debug() << "Retry download path:" << m_cloudPath << "position:" << first
                            << "size:" << (remaining > 0 ? remaining - 1 : ToTheEnd);
    // With no byte written and no length known, the whole object is simply asked for again. A
    // ranged download never gets here, as its size is at least 1.
    if (total == 0 && done == 0)
        return wholeJob();
    return rangeJob(first, remaining);
}

QJsonDocument DownloadAuto2Stream::wholeJob()
{
    QJsonObject job = newJob(JobType::Download2Stream);
    job.insert(JobKey::CloudPath, m_cloudPath);
    if (!m_version.isEmpty())
        job.insert(JobKey::ObjectVersion, m_version);
    // Each job registers the device under a new id, because execResult drops the old one with the
    // answer.
    m_streamId = StreamManager::instance().add(m_device);
    job.insert(JobKey::OutStreamId, m_streamId.toString());
    m_stage = Sent;
    return QJsonDocument(job);
}

QJsonDocument DownloadAuto2Stream::rangeJob(quint64 first, quint64 remaining)
{
    // A range names its first byte and the distance to its last.
    const quint64 extent = remaining > 0 ? remaining - 1 : ToTheEnd;
    QJsonObject job = newJob(JobType::DownloadBlob2Stream);
    job.insert(JobKey::CloudPath, m_cloudPath);
    job.insert(JobKey::Position, JobDocument::fromUnsigned(first));
    job.insert(JobKey::Size, JobDocument::fromUnsigned(extent));
    if (!m_version.isEmpty())
        job.insert(JobKey::ObjectVersion, m_version);
    m_streamId = StreamManager::instance().add(m_device);
    job.insert(JobKey::OutStreamId, m_streamId.toString());
    m_stage = Sent;
    return QJsonDocument(job);
}

void DownloadAuto2Stream::execResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("void NRQ::Cloud::Operation::DownloadAuto2Stream::execResult(const QJsonObject &)"));
    StreamManager::instance().remove(QUuid(result.value(JobKey::OutStreamId).toString()));
    // The own id is removed as well, in case the answer does not carry it.
    StreamManager::instance().remove(m_streamId);
    m_streamId = QUuid();

    // Bytes on the device count whether or not the answer reports success.
    const quint64 done = written();
    if (!JobDocument::isSuccess(result)) {
        const int code = JobDocument::errorCode(result);
        // After a stop request even a curable error ends the download.
        if (isFinalCode(code) || Api::ClientCurl::stopRequested()) {
            failWith(result, QStringLiteral("Operation error. Don't retry it"));
            return;
        }
        // Every byte is there although the transfer failed after the last one.
        const quint64 total = expected();
        // The test for total > 0 matters: with an unknown length total is 0, and each failure
        // would pass as a complete download.
        if (total > 0 && done >= total) {
            m_stage = Over;
            changeState(Done, QString());
            return;
        }
        // The first job is not counted: a retry count of 3 allows four jobs in all.
        if (m_retries >= retryCount()) {
            failWith(result, QStringLiteral("Max retry count. operation failed"));
            return;
        }
        // Without a byte on the device there is nothing the rest would have to match, so the
        // version stays open.
        if (done > 0)
            keepToOneVersion(result.value(JobKey::ObjectVersion).toString());
        scheduleRetry();
        return;
    }

    m_metaData = result.value(JobKey::ResultData).toObject().toVariantMap();
    // A whole-object answer tells the object's length, and every answer that names it its size.
    const qint64 told = Api::ObjectVersion::size(m_metaData);
    // The size the metadata names comes first. The content length is used only from a whole-object
    // answer, since that of a range covers just the part sent.
    if (!m_ranged && told >= 0) {
        m_objectLength = quint64(told);
    } else if (result.value(JobKey::Type).toString() == JobType::Download2Stream && m_metaData.contains(ContentLength)) {
        bool ok = false;
        const quint64 length = m_metaData.value(ContentLength).toULongLong(&ok);
        // An unreadable length is kept as 0, which stands for unknown.
        m_objectLength = ok ? length : 0;
    }
    const quint64 total = expected();
    // If the length is still unknown, total is 0 and a successful answer is taken as complete.
    if (done >= total) {
        NrqDebug("NRC").infoH() << "Operation auto download:" << "path:" << m_cloudPath << "download size:" << done
                                << "wait size:" << total;
        m_stage = Over;
        changeState(Done, QString());
        return;
    }
    NrqDebug("NRC").warning() << "Operation auto download:" << "path:" << m_cloudPath << "download size:" << done
                              << "wait size:" << total;
    // A success answer that brought too few bytes is retried like a failure, from the same retry
    // budget.
    if (m_retries >= retryCount()) {
        finishAt(ErrorCode::Network, QObject::tr("The transfer ended after %1 of %2 bytes").arg(done).arg(total),
                 QStringLiteral("Max retry count. operation failed"));
        return;
    }
    keepToOneVersion(m_metaData.value(Api::ObjectVersion::Key).toString());
    scheduleRetry();
}

void DownloadAuto2Stream::keepToOneVersion(const QString& told)
{
    // A version given by the caller, or taken from an earlier answer, is not replaced.
    if (!m_version.isEmpty())
        return;
    if (!told.isEmpty()) {
        // The rest is read from the version the bytes written so far are of.
        m_version = told;
        return;
    }
    // No answer named a version: the rest may be of another one.
    m_resumedWithoutVersion = true;
}

bool DownloadAuto2Stream::resumedWithoutVersion() const
{
    return m_resumedWithoutVersion;
}

void DownloadAuto2Stream::scheduleRetry()
{
    ++m_retries;
    NrqDebug("NRC").infoH() << "Operation go to retry:" << "path:" << m_cloudPath << m_retries << "/" << retryCount();
    // The n-th retry waits n pauses (2 s by default).
    const qint64 pause = qint64(Core::GlobalConfig::instance().retryTimeout()) * m_retries;
    // The counter has already been raised, so with a pause of 2000 ms the retries wait 2, 4 and 6
    // seconds. The cast above widens the product to 64 bits.
    m_retryAt = m_clock() + pause * Utility::MonotonicClock::NanosecondsPerMillisecond;
    m_stage = RetryDue;
}

void DownloadAuto2Stream::failWith(const QJsonObject& result, const QString& reason)
{
    finishAt(JobDocument::errorCode(result), JobDocument::errorMessage(result), reason);
}

void DownloadAuto2Stream::finishAt(int code, const QString& message, const QString& reason)
{
    NrqDebug("NRC").warning() << "Finished with error, path:" << m_cloudPath << "message:"
                              << (reason.isEmpty() ? message : reason);
    // Set before fail, so that the operation is already closed to further jobs and answers when
    // the failure is reported. The reason goes to the log only; the caller gets the message.
    m_stage = Over;
    fail(code, message);
}

quint64 DownloadAuto2Stream::written() const
{
    const qint64 position = m_device ? m_device->pos() : 0;
    // A position at or before the start counts as 0 instead of wrapping to a huge unsigned number.
    // Started at 100 and now at 130, the device holds 30 bytes.
    return position > m_startPosition ? quint64(position - m_startPosition) : 0;
}

quint64 DownloadAuto2Stream::expected() const
{
    // A size given by the caller wins over the length reported by the storage; 0 means that
    // neither is known.
    return m_size != 0 ? m_size : m_objectLength;
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
