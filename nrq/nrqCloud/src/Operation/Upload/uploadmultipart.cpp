/*
 * Runs a multipart upload as a stage machine: makeJob hands out the request that fits m_stage, and
 * resultJob works the answer in and moves the stage on. Start leads to a begin or, when the
 * configuration holds an upload id, to a listing; then come the parts, the completion and Over.
 * m_inFlight owns the buffers of part jobs that are out, and m_partEtags gathers what the
 * completion has to name. The stage is worked on under m_mutex, which may be held while a part is
 * read; m_wireMutex and m_infoMutex are taken inside it, not the other way round.
 */
#include "Operation/Upload/uploadmultipart.h"

#include "Foundation/Http/clientcurl.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Info/infobase.h"
#include "Info/infofactory.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/sourcereader.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"

#include <QIODevice>
#include <QJsonArray>
#include <QMutexLocker>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace NRQ {
namespace Cloud {
namespace Operation {

namespace {

// An empty upload id is no resume data.
QVariantMap withUploadId(QVariantMap config, const QByteArray& uploadId)
{
    if (!uploadId.isEmpty())
        config.insert(Config::UploadInfo, QString::fromUtf8(uploadId));
    // makeJobPrivate only asks whether the key is there, so an empty value left in would lead to a
    // listing without an id instead of a begin.
    if (config.value(Config::UploadInfo).toString().isEmpty())
        config.remove(Config::UploadInfo);
    return config;
}

// A missing or unconvertible value gives 0, which beginMultipart and listParts refuse before they
// make a request.
quint64 chunkSizeOf(const QVariantMap& config)
{
    bool ok = false;
    const quint64 size = config.value(Config::ChunkSize).toULongLong(&ok);
    return ok ? size : 0;
}

// Without a record nothing says parallel parts are safe: they go in sequence.
bool parallelPartsOf(const QVariantMap& config)
{
    const QSharedPointer<Info::Base> record = Info::InfoFactory::create(config);
    return record && record->supportMultipartThread();
}

// Parts below this go to memory; MemoryManager takes no larger single buffer.
quint64 memoryPartLimit()
{
    return std::min<quint64>(OperationManager::configuredMemoryUsed(), MemoryManager::MaxBufferSize);
}

QString emptySource()
{
    return QObject::tr("The source is empty: an empty object is not uploaded in parts");
}

// glibc keeps freed part buffers in the arena of the task thread that read them, one
// arena per thread: without this, every task thread would keep a whole upload's parts
// in memory after it, far beyond the engine's memory budget.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// An id that stands only in cloudConfig, with uploadId empty, starts a listing too;
// multipartUploadInfo then returns it once listingResult has taken it from the answer.
UploadMultipart::UploadMultipart(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta,
                                 QIODevice* device, const QByteArray& uploadId, QObject* parent)
    : IUpload(OperationType::UploadMultipart, withUploadId(cloudConfig, uploadId), cloudPath, meta, device, parent)
    , m_jobConfig(withUploadId(cloudConfig, uploadId))
    , m_chunkSize(chunkSizeOf(cloudConfig))
    , m_parallelParts(parallelPartsOf(cloudConfig))
    , m_uploadInfo(uploadId)
{
}

UploadMultipart::~UploadMultipart()
{
    // Answers that never come (engine stopped, operation removed) leave no buffer booked.
    const bool freeing = !m_inFlight.isEmpty() || !m_startPartId.isNull();
    for (const Part& part : qAsConst(m_inFlight))
        freeBuffer(part.kind, part.bufferId);
    // A part handed over but not yet taken by takePart still belongs to this object. Its kind is
    // not recorded, so the file manager is asked whether it knows the id.
    if (!m_startPartId.isNull())
        freeBuffer(TemporaryFileManager::instance().get(m_startPartId) ? BufferKind::File : BufferKind::Memory,
                   m_startPartId);
    if (freeing)
        returnFreedMemory();
}

QByteArray UploadMultipart::multipartUploadInfo() const
{
    QMutexLocker locker(&m_infoMutex);
    return m_uploadInfo;
}

void UploadMultipart::cancel()
{
    // m_mutex comes before m_wireMutex here as in resultJob; the opposite order in one place could
    // deadlock the two.
    QMutexLocker locker(&m_mutex);
    int taken = 0;
    {
        // A worker takes a job either before this, and is waited for, or after, and refuses it.
        QMutexLocker wire(&m_wireMutex);
        if (!markCancelled())
            return;
        taken = m_partsTaken.size();
    }
    // A taken part stays in m_inFlight until its answer, so the difference is what still waits: 4
    // in flight with 1 taken gives 3.
    NrqDebug("NRC").infoH() << "Multipart upload cancelled:" << m_cloudPath << "parts on the wire:" << taken
                            << "parts waiting for a worker:" << m_inFlight.size() - taken;
    // Takes m_wireMutex itself, so the block above must have released it.
    endIfCancelled();
}

bool UploadMultipart::jobGoingOut(const QJsonObject& job)
{
    QMutexLocker wire(&m_wireMutex);
    if (isCancelled())
        return false;
    // Parts can be out several at a time and are noted by number; of the begin, listing and
    // completion at most one is out, so a flag is enough for them.
    if (job.value(JobKey::Type).toString() == JobType::UploadMultipartPart)
        m_partsTaken.insert(JobDocument::toUnsigned(job.value(JobKey::PartId)));
    else
        m_requestTaken = true;
    return true;
}

// Called with m_mutex held and m_wireMutex free, from cancel and again after an answer in
// resultJob, until nothing that was taken is left unanswered.
void UploadMultipart::endIfCancelled()
{
    if (!isCancelled() || m_stage == Over)
        return;
    {
        QMutexLocker wire(&m_wireMutex);
        // The answer of a taken begin, listing or completion decides; taken parts end at the cancel.
        const bool requestStage = m_stage == Beginning || m_stage == Listing || m_stage == EndSent;
        // With parts 3 and 4 taken and part 5 waiting, the cancel returns here, and so does the
        // answer of part 3; the answer of part 4 gets past it, and the buffer of part 5 is freed
        // below.
        if (requestStage ? m_requestTaken : !m_partsTaken.isEmpty())
            return;
    }
    // The parts still waiting for a worker are refused when one takes them: nothing reads their buffers.
    for (const Part& part : qAsConst(m_inFlight))
        freeBuffer(part.kind, part.bufferId);
    // Emptied so that the destructor does not free these buffers again and a later refusal finds
    // no part in flight.
    m_inFlight.clear();
    m_partFailed = true;
    m_stage = Over;
    returnFreedMemory();
    // The upload id is left in the configuration, so the upload can be resumed.
    fail(ErrorCode::Terminated, cancelledText());
}

QJsonDocument UploadMultipart::makeJob()
{
    QJsonDocument job;
    {
        QMutexLocker locker(&m_mutex);
        job = makeJobPrivate();
    }
    // Outside the lock and before the job leaves: a receiver connected directly has
    // noted the new upload before the provider can issue its id.
    if (job.object().value(JobKey::Type).toString() == JobType::UploadMultipartBegin) {
        emit beginningUpload();
        QString refusal;
        {
            // A directly connected receiver has called refuseBegin by now, as the signal was
            // emitted on this thread just before.
            QMutexLocker locker(&m_infoMutex);
            refusal = m_beginRefusal;
        }
        if (!refusal.isEmpty()) {
            // Nothing was begun at the provider: nothing is left to find.
            QMutexLocker locker(&m_mutex);
            // The stage is already Beginning, although the job does not leave; failWith moves it
            // to Over, so no answer is waited for.
            failWith(ErrorCode::Internal, refusal);
            return QJsonDocument();
        }
    }
    return job;
}

int UploadMultipart::beginAttempts() const
{
    QMutexLocker locker(&m_infoMutex);
    return m_beginAttempts;
}

QString UploadMultipart::beforeBeginSent()
{
    // Emitted before the lock is taken: a directly connected receiver that calls refuseBegin locks
    // m_infoMutex too and would deadlock.
    emit beginGoingOut();
    QMutexLocker locker(&m_infoMutex);
    return m_beginRefusal;
}

void UploadMultipart::refuseBegin(const QString& message)
{
    QMutexLocker locker(&m_infoMutex);
    // An empty refusal means that the begin may go, so a receiver's empty message is replaced by a
    // text.
    m_beginRefusal = message.isEmpty() ? QObject::tr("The upload was refused before it began") : message;
}

// Needs m_mutex held. An empty document means there is no job at this moment: the upload may be
// waiting for an answer or for buffer space, or be over.
QJsonDocument UploadMultipart::makeJobPrivate()
{
    if (isCancelled())
        return QJsonDocument();
    switch (m_stage) {
    case Start:
        if (!sourceUsable())
            return QJsonDocument();
        // Start can be passed twice: after a listing without parts the key is gone, and the second
        // pass begins a new upload.
        if (m_jobConfig.contains(Config::UploadInfo))
            return listParts();
        return beginMultipart();
    case Parts:
        return nextPart();
    case Ending:
        return endMultipart();
    // Beginning, Listing and EndSent wait for their answer, and Over has nothing left to send.
    default:
        return QJsonDocument();
    }
}

void UploadMultipart::resultJob(const QJsonDocument& result)
{
    if (result.isNull() || !result.isObject())
        return;
    const QJsonObject answer = result.object();
    QByteArray announce;
    {
        QMutexLocker locker(&m_mutex);
        // A part answer always gives its buffer back, whatever happened meanwhile.
        if (answer.value(JobKey::Type).toString() == JobType::UploadMultipartPart) {
            partResult(answer);
        } else {
            {
                // Cleared before endIfCancelled runs below; left set, it would still count the
                // answered request as being on the wire.
                QMutexLocker wire(&m_wireMutex);
                m_requestTaken = false;
            }
            if (m_stage == Beginning)
                announce = beginResult(answer);
            else if (m_stage == Listing)
                listingResult(answer);
            else if (m_stage == EndSent)
                endResult(answer);
        }
        // Runs after the answer is worked in: a begin answered after the cancel has its id stored
        // first, the upload ends here, and the id is still announced below.
        endIfCancelled();
    }
    // Outside the lock: a receiver connected directly may read the operation.
    if (!announce.isEmpty())
        emit updateUploadInfo(announce);
}

bool UploadMultipart::sourceUsable()
{
    // The part handed over is data in itself, even when reading it has brought the device to its
    // end.
    if (!m_startPartId.isNull())
        return true;
    if (!m_device || !m_device->isReadable()) {
        failWith(ErrorCode::InvalidStream, QObject::tr("The source stream is not open for reading"));
        return false;
    }
    // Known empty before anything is begun at the provider.
    if (!m_device->isSequential() && m_device->atEnd()) {
        failWith(ErrorCode::BadRequest, emptySource());
        return false;
    }
    // A sequential source may still prove empty; nextPart then fails the upload after the begin,
    // when it finds the end with no part made.
    return true;
}

QJsonObject UploadMultipart::job(const QString& type) const
{
    return JobDocument::create(m_jobConfig, type, id());
}

QJsonDocument UploadMultipart::beginMultipart()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadMultipart::beginMultipart()"));
    if (m_chunkSize == 0) {
        failWith(ErrorCode::BadRequest, QObject::tr("The part size of the multipart upload is not set"));
        return QJsonDocument();
    }
    NrqDebug("NRC").infoH() << "Begin multipart upload";
    QJsonObject begin = job(JobType::UploadMultipartBegin);
    begin.insert(JobKey::Path, m_cloudPath);
    begin.insert(JobKey::MetaData, QJsonObject::fromVariantMap(m_meta));
    // Set as the job is made, so that another makeJob before the answer does not begin a second
    // upload.
    m_stage = Beginning;
    return QJsonDocument(begin);
}

QJsonDocument UploadMultipart::listParts()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadMultipart::listParts()"));
    if (m_chunkSize == 0) {
        failWith(ErrorCode::BadRequest, QObject::tr("The part size of the multipart upload is not set"));
        return QJsonDocument();
    }
    NrqDebug("NRC").infoH() << "Continue multipart upload";
    QJsonObject listing = job(JobType::UploadMultipartListParts);
    listing.insert(JobKey::Path, m_cloudPath);
    listing.insert(JobKey::MetaData, QJsonObject::fromVariantMap(m_meta));
    m_stage = Listing;
    return QJsonDocument(listing);
}

QByteArray UploadMultipart::beginResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::UploadMultipart::beginResult(const QJsonObject &)"));
    const QString uploadId = result.value(JobKey::ResultData).toString();
    {
        QMutexLocker locker(&m_infoMutex);
        // An answer without a count reads as 0 and is raised to 1, because 0 stands for a begin
        // not yet answered.
        m_beginAttempts = qMax(1, result.value(JobKey::Attempts).toInt());
    }
    if (!JobDocument::isSuccess(result)) {
        failWith(JobDocument::errorCode(result), JobDocument::errorMessage(result));
        return QByteArray();
    }
    if (uploadId.isEmpty()) {
        failWith(ErrorCode::Provider, QObject::tr("The storage provider issued no id for the multipart upload"));
        return QByteArray();
    }
    m_stage = Parts;
    {
        QMutexLocker locker(&m_infoMutex);
        m_uploadInfo = uploadId.toUtf8();
    }
    // From here the later jobs and the operation's configuration carry the id, so a failure during
    // the parts can be resumed.
    setResumeId(uploadId);
    return uploadId.toUtf8();
}

void UploadMultipart::listingResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::UploadMultipart::listingResult(const QJsonObject &)"));
    // A success without result data counts as a failure; read as an empty listing it would drop
    // the id and begin a new upload.
    if (!JobDocument::isSuccess(result) || !result.contains(JobKey::ResultData)) {
        failWith(JobDocument::errorCode(result), JobDocument::errorMessage(result));
        return;
    }
    const QJsonArray parts = result.value(JobKey::ResultData).toArray();
    if (parts.isEmpty()) {
        // The provider holds nothing of that upload: a new one begins at the next turn.
        setResumeId(QString());
        {
            QMutexLocker locker(&m_infoMutex);
            m_uploadInfo.clear();
        }
        // No byte of the source has been read for this listing, so the new upload still starts
        // with the first one.
        m_stage = Start;
        return;
    }
    {
        QMutexLocker locker(&m_infoMutex);
        m_uploadInfo = result.value(JobKey::UploadInfo).toString().toUtf8();
    }
    for (const QJsonValue& value : parts) {
        // An entry that is no JSON object becomes an empty record and is skipped. The map is keyed
        // by part number, so of two records with the same number the later one stays.
        const QJsonObject record = value.toObject();
        if (!record.isEmpty())
            m_storedParts.insert(Api::MultipartListPartObject(record).partNumber(), record);
    }
    m_stage = Parts;
}

// Makes the next part job, or moves on to the completion once the source has ended and no part is
// in flight. The steps keep their order: end of source, then room, then reading, because bytes
// taken from a sequential source cannot be read again.
QJsonDocument UploadMultipart::nextPart()
{
    if (m_partFailed)
        return QJsonDocument();
    if (m_startPartId.isNull() && !m_sourceEnded) {
        // A closed source reports its end; that is a failure, not the last byte.
        if (!m_device || !m_device->isReadable()) {
            failWith(ErrorCode::InvalidStream, QObject::tr("The source stream is not open for reading"));
            return QJsonDocument();
        }
        if (m_device->atEnd())
            m_sourceEnded = true;
    }
    if (m_sourceEnded && m_startPartId.isNull()) {
        // The completion needs the etags of the parts still out, so it waits for their answers.
        if (!m_inFlight.isEmpty())
            return QJsonDocument();
        if (m_partCount == 0) {
            failWith(ErrorCode::BadRequest, emptySource());
            return QJsonDocument();
        }
        NrqDebug("NRC").infoH() << "Upload ALL part finished:" << m_cloudPath;
        m_stage = Ending;
        return endMultipart();
    }
    // Asked before the source is read, so that no buffer is filled for a part that may not go out
    // yet.
    if (!hasRoomForPart())
        return QJsonDocument();

    Part part;
    if (!takePart(&part))
        return QJsonDocument();
    if (part.bytes == 0) {
        // A one-way source tells its end only by giving nothing: no empty part is sent.
        freeBuffer(part.kind, part.bufferId);
        m_sourceEnded = true;
        // Goes one level deep: the source now counts as ended and the handed-over part is gone, so
        // the call ends in the branch above.
        return nextPart();
    }
    // Numbers start at 1 and are given after the read, so an empty read uses none up. A source of
    // 20 bytes in parts of 8 gives parts 1, 2 and 3 with 8, 8 and 4 bytes.
    const quint64 number = ++m_partCount;
    // From here m_inFlight owns the buffer; partResult, endIfCancelled or the destructor frees it.
    m_inFlight.insert(number, part);

    QJsonObject upload = job(JobType::UploadMultipartPart);
    upload.insert(JobKey::BufferType, part.kind);
    upload.insert(JobKey::BufferId, part.bufferId.toString());
    upload.insert(JobKey::Path, m_cloudPath);
    upload.insert(JobKey::UploadInfo, QString::fromUtf8(m_uploadInfo));
    upload.insert(JobKey::PartId, JobDocument::fromUnsigned(number));
    // A part the provider already holds is still read from the source and numbered, which keeps
    // the following parts at their place; its record goes along with the job.
    const auto stored = m_storedParts.constFind(number);
    if (stored != m_storedParts.constEnd())
        upload.insert(JobKey::UploadParts, QJsonArray{stored.value()});
    return QJsonDocument(upload);
}

bool UploadMultipart::hasRoomForPart() const
{
    if (!m_parallelParts)
        return m_inFlight.isEmpty();
    // With a thread count of 4, three parts in flight leave room for one more and four leave none.
    return m_inFlight.size() < OperationManager::configuredThreadCount();
}

bool UploadMultipart::takePart(Part* part)
{
    if (!m_startPartId.isNull()) {
        // The first part, read by the automatic upload before it chose multipart.
        part->bufferId = m_startPartId;
        // The buffer now belongs to the caller's part; an id left here would have the destructor
        // free it a second time.
        m_startPartId = QUuid();
        const auto entry = TemporaryFileManager::instance().get(part->bufferId);
        part->kind = entry ? BufferKind::File : BufferKind::Memory;
        part->bytes = entry ? entry->size() : MemoryManager::instance().get(part->bufferId).size();
        // A first part shorter than the part size holds the whole source, so the device is not
        // asked for more.
        if (quint64(part->bytes) < m_chunkSize)
            m_sourceEnded = true;
        return true;
    }
    // A part size equal to the limit already goes to a file; the memory branch takes smaller ones.
    if (m_chunkSize < memoryPartLimit()) {
        SourceReader::Result read;
        const QUuid id = MemoryManager::instance().tryAdd(m_chunkSize, *m_device, &read);
        // No failure: nextPart gives no job, the stage stays at Parts, and a later makeJob tries
        // again.
        if (id.isNull())
            return false;
        if (read.failed) {
            // The part is not in m_inFlight yet, so nothing else would give this buffer back.
            MemoryManager::instance().remove(id);
            failWith(ErrorCode::InvalidStream, QObject::tr("Error on read the source stream: %1").arg(read.error));
            return false;
        }
        *part = {BufferKind::Memory, id, read.data.size()};
        // Fewer bytes than asked for mean the end: with a part size of 8, a read of 4 is the last
        // part. A last part of exactly 8 is recognised by read.ended or by a later look at the
        // device.
        if (read.ended || quint64(part->bytes) < m_chunkSize)
            m_sourceEnded = true;
        return true;
    }
    const TemporaryFileManager::Result added =
        TemporaryFileManager::instance().tryAdd(static_cast<qint64>(m_chunkSize), *m_device);
    if (added.first.isNull()) {
        // No free slot now: asked again at the next turn. Any other refusal lasts.
        if (!added.second.isEmpty())
            failWith(Api::ClientCurl::Terminate.load() ? ErrorCode::Terminated : ErrorCode::Internal, added.second);
        return false;
    }
    const auto entry = TemporaryFileManager::instance().get(added.first);
    *part = {BufferKind::File, added.first, entry ? entry->size() : 0};
    if (quint64(part->bytes) < m_chunkSize)
        m_sourceEnded = true;
    return true;
}

void UploadMultipart::partResult(const QJsonObject& result)
{
    // The part number in the answer finds the buffer, so parallel parts may answer in any order.
    const quint64 number = JobDocument::toUnsigned(result.value(JobKey::PartId));
    {
        QMutexLocker wire(&m_wireMutex);
        m_partsTaken.remove(number);
    }
    const auto out = m_inFlight.find(number);
    if (out == m_inFlight.end()) {
        // A part dropped when the cancel ended the upload answers once a worker refused it.
        if (!isCancelled())
            NrqDebug("NRC").warning() << "UploadMultipart::uploadPartResult: no part in flight:" << number;
        return;
    }
    // Copied first, because erasing the entry makes the iterator invalid.
    const Part part = out.value();
    m_inFlight.erase(out);
    freeBuffer(part.kind, part.bufferId);
    // After a failure the first failure stands; a late answer changes nothing.
    if (m_partFailed || m_stage != Parts)
        return;
    // Cut off by the cancel: the upload ends once nothing of it is on the wire.
    if (isCancelled() && !JobDocument::isSuccess(result))
        return;

    const QString etag = result.value(JobKey::ResultData).toString();
    // The completion names a part by its etag, so a success without one cannot be used and fails
    // the upload.
    if (!JobDocument::isSuccess(result) || etag.isEmpty()) {
        const bool noTag = JobDocument::isSuccess(result);
        const QString message = noTag ? QObject::tr("The storage provider gave no etag for part %1").arg(number)
                                      : JobDocument::errorMessage(result);
        NrqDebug("NRC").error() << "error on upload part:" << m_cloudPath << "part:" << number << "\n"
                                << "error message:" << message;
        failWith(noTag ? int(ErrorCode::Provider) : JobDocument::errorCode(result), message);
        return;
    }
    // Counted when the part has succeeded, so m_size holds the bytes the provider has
    // acknowledged.
    m_size += part.bytes;
    m_partEtags.insert(number, etag.toUtf8());
    NrqDebug("NRC").infoH() << "Upload part finished:" << m_cloudPath << "part:" << number;
    // Catches a source that is a multiple of the part size: 16 bytes in parts of 8 end with a full
    // part that does not show the end. The device's end says nothing while a handed-over part is
    // still unread.
    const bool sourceAtEnd = m_sourceEnded || (m_startPartId.isNull() && m_device && m_device->isReadable()
                                                && m_device->atEnd());
    if (sourceAtEnd && m_inFlight.isEmpty()) {
        NrqDebug("NRC").infoH() << "Upload ALL part finished:" << m_cloudPath;
        m_sourceEnded = true;
        // The completion itself is made by the next makeJob.
        m_stage = Ending;
    }
}

// Reached from makeJobPrivate in stage Ending, or straight from nextPart when it finds all parts
// answered.
QJsonDocument UploadMultipart::endMultipart()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadMultipart::endMultipart()"));
    QJsonArray parts;
    // QMap keeps its keys in ascending order: the parts go in part-number order.
    for (auto it = m_partEtags.cbegin(); it != m_partEtags.cend(); ++it)
        parts.append(QJsonObject{{JobKey::PartNumber, JobDocument::fromUnsigned(it.key())},
                                 {JobKey::PartTag, QString::fromUtf8(it.value())}});
    QJsonObject end = job(JobType::UploadMultipartEnd);
    end.insert(JobKey::Path, m_cloudPath);
    end.insert(JobKey::UploadInfo, QString::fromUtf8(m_uploadInfo));
    end.insert(JobKey::Parts, parts);
    // Keeps a further makeJob from sending a second completion.
    m_stage = EndSent;
    return QJsonDocument(end);
}

void UploadMultipart::endResult(const QJsonObject& result)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::Operation::UploadMultipart::endResult(const QJsonObject &)"));
    // Set for both outcomes. A failed completion leaves the id in the configuration, while a
    // success removes it below.
    m_stage = Over;
    if (!JobDocument::isSuccess(result)) {
        failWith(JobDocument::errorCode(result), JobDocument::errorMessage(result));
        return;
    }
    m_info = result.value(JobKey::ResultData).toObject();
    // Before finished is posted: a reader of the configuration then sees nothing to resume.
    setResumeId(QString());
    returnFreedMemory();
    changeState(Done, QString());
}

void UploadMultipart::setResumeId(const QString& uploadId)
{
    QVariantMap config = cloudConfig();
    if (uploadId.isEmpty()) {
        m_jobConfig.remove(Config::UploadInfo);
        config.remove(Config::UploadInfo);
    } else {
        m_jobConfig.insert(Config::UploadInfo, uploadId);
        config.insert(Config::UploadInfo, uploadId);
    }
    setCloudConfig(config);
}

// Needs m_mutex held. Buffers in flight are not freed here, as workers may still be reading them:
// they go with their answers or in the destructor.
void UploadMultipart::failWith(int code, const QString& message)
{
    NrqDebug("NRC").warning() << "UploadMultipart:" << message << "path:" << m_cloudPath;
    m_partFailed = true;
    m_stage = Over;
    returnFreedMemory();
    fail(code, message);
}

void UploadMultipart::freeBuffer(const QString& kind, const QUuid& id)
{
    if (id.isNull())
        return;
    if (kind == BufferKind::File)
        TemporaryFileManager::instance().remove(id);
    else
        MemoryManager::instance().remove(id);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
