/*
 * Restores one cloud object to a local path. It downloads into a new file beside the destination,
 * undoes any container, encryption or compression, checks the size, and renames the result into
 * place. startOperation() picks one whole download or a one-byte probe followed by parallel parts;
 * the queued finished handlers then carry the work through startTransformation(), checkAndFinish()
 * and finishDownload(). Failures on that path end in failWith(), which deletes the working files.
 * m_parts tells which jobs are still running, and m_event collects the outcome that the destructor
 * sends. A stop can arrive from another thread, so it only sets atomic flags and reaches the part
 * streams under m_streamsMutex.
 */
#include "Core/Operation/restorefileoperation.h"

#include "Codec/decompressionstream.h"
#include "Codec/decryptionstream.h"
#include "Core/Operation/failuretext.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/partstream.h"
#include "Core/Streams/placementfile.h"
#include "Core/eventrecord.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Encryption/key.h"
#include "FileContainer/V1/unpackage.h"
#include "FileContainer/V2/unpackage.h"
#include "FileContainer/checkversion.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/objectversion.h"
#include "Log/nrqdebug.h"
#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <utime.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Call this straight after the failing call: a later library or system call may overwrite errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Only the nine access bits: a stored mode never makes a file setuid, setgid or sticky.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner)
        mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner)
        mode |= S_IWUSR;
    if (permissions & QFileDevice::ExeOwner)
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

// Works on its own copy, so the caller's string stays as it was. One pass turns a//b into a/b.
QString withoutDoubleSlashes(QString path)
{
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

// Shared by all restore operations in the process, and atomic because it can be set while another
// thread plans its parts.
std::atomic<quint64> smallestPart{RestoreFileOperation::MinPartSize};

} // namespace

// Zero restores the default instead of being stored. planParts() divides by this value when the
// object is empty, since the share per thread is then 0 too.
void RestoreFileOperation::setSmallestPart(quint64 size)
{
    smallestPart.store(size != 0 ? size : MinPartSize);
}

// Splits size bytes into consecutive ranges, about one per thread but none planned smaller than
// the smallest part, except that the last one takes what is left. With 10 bytes, 3 threads and a
// smallest part of 1, the share is 4 and the parts are 0+4, 4+4 and 8+2. With a smallest part of 6
// they are 0+6 and 6+4, so fewer threads get work.
QVector<RestoreFileOperation::Part> RestoreFileOperation::planParts(quint64 size, int threadCount)
{
    const int threads = qMax(1, threadCount);
    const quint64 share = static_cast<quint64>(std::ceil(static_cast<double>(size) / threads));
    const quint64 smallest = smallestPart.load();
    const quint64 partSize = share > smallest ? share : smallest;
    int count = static_cast<int>(std::ceil(static_cast<double>(size) / static_cast<double>(partSize)));
    // An empty object still gets one part, at position 0 with length 0. Callers rely on at least
    // one entry: without it no job would run and nothing would report the end.
    if (count <= 0)
        count = 1;
    QVector<Part> parts;
    parts.reserve(count);
    quint64 position = 0;
    quint64 remaining = size;
    for (int i = 0; i < count; ++i) {
        const quint64 length = qMin(partSize, remaining);
        parts.append(Part{position, length});
        position += length;
        remaining -= length;
    }
    return parts;
}

// The event record is started here so that a failure at any later point already has its identity
// and source. A cloud path ending in a slash stands for a folder, and that same test decides in
// startOperation() that nothing is downloaded.
RestoreFileOperation::RestoreFileOperation(const QVariantMap& settings, const QUuid& id, const QString& cloudPath,
                                           const QString& destinationPath, qint64 fileSize,
                                           const QJsonObject& cloudObject, QObject* parent)
    : Operation(parent)
    , m_destinationPath(destinationPath)
    , m_password(Settings::SettingsManager::instance().containerPassword())
    , m_cloudObject(cloudObject)
    , m_fileSize(fileSize)
{
    m_settings = settings;
    m_id = id;
    m_cloudPath = cloudPath;
    m_event.insert(EventRecord::Id, m_id.toString());
    m_event.insert(EventRecord::Path, m_cloudPath);
    m_event.insert(EventRecord::IsFile, !m_cloudPath.endsWith(QLatin1Char('/')));
    m_event.insert(EventRecord::Source, m_settings.value(QStringLiteral("CloudType")).toString());
    m_event.insert(EventRecord::StorageName, m_settings.value(QStringLiteral("Name")).toString());
    // The direct connection runs the slot at once in the emitting thread, without waiting for this
    // object's event loop. That is why the slot may touch only atomic flags and the stream list
    // behind its mutex.
    connect(OperationManager::instance(), &OperationManager::clearAll, this,
            &RestoreFileOperation::onRemoveTemporaryFiles, Qt::DirectConnection);
}

// The record leaves from here, after the last change to it, so whatever status the run ended with
// is what listeners get. The engine's jobs are then released, including parts that never reported.
RestoreFileOperation::~RestoreFileOperation()
{
    addTargetVolume();
    // A cancel shows up as a failed write, so the error is rewritten as a cancel with no message.
    // Only an error is rewritten: a download that had already succeeded when the cancel came keeps
    // its success.
    if (m_cancelled.load() && m_event.value(EventRecord::Status).toString() == EventRecord::StatusError) {
        m_event.insert(EventRecord::Status, EventRecord::StatusCancel);
        m_event.insert(EventRecord::Message, QString());
        m_event.insert(EventRecord::Code, m_interruptedCode != 0 ? m_interruptedCode : 23);
    }
    emit sendEvent(m_event);
    if (m_probe)
        m_probe->remove();
    if (m_transformation)
        m_transformation->remove();
    for (const OperationInfo& part : qAsConst(m_parts))
        part.operation->remove();
}

// Replaces the container password taken from the settings in the constructor. It has effect only
// before buildChain() runs, because the keys and container readers are made from it there.
void RestoreFileOperation::setPassword(const QByteArray& password)
{
    m_password = password;
}

// Chooses the wording by where the failure lies: the destination, a changed object, or the
// storage. The order matters, since a write failure is also a local one but has its own cause in
// m_writeCause to show first.
QString RestoreFileOperation::failureText(const QString& given, int code) const
{
    // A stream over the destination may not pass on the file's own error text.
    const QString message = saysNothing(given) && m_targetFile && !saysNothing(m_targetFile->errorString())
                                ? m_targetFile->errorString()
                                : given;
    // Failures on the local side name the destination and say why (full disk, folder gone).
    const bool local = code == NRQ::Cloud::ErrorCode::DestinationFile || code == NRQ::Cloud::ErrorCode::InvalidStream
                       || code == NRQ::Cloud::ErrorCode::DataWriting || code == NRQ::Cloud::ErrorCode::PermissionWrite;
    if (code == NRQ::Cloud::ErrorCode::DataWriting && !saysNothing(message)) {
        // A write that failed says why; the folder is looked at only when it did not. A write
        // cut off by a stop keeps its own text when nothing is wrong with the folder.
        if (m_writeCause.isEmpty() && folderCause(m_destinationPath).isEmpty())
            return message;
        return localFailure(m_destinationPath, message, m_writeCause);
    }
    // An error without any text is also treated as local when the destination's folder no longer
    // exists, whatever its code, because the missing folder explains more than the code does.
    if (local || (saysNothing(message) && !m_destinationPath.isEmpty() && !QFileInfo(m_destinationPath).absoluteDir().exists()))
        return fileFailure(m_destinationPath, message);
    // The detailed reason from wholeObjectFault() is not used here. It goes to the log, and the
    // user gets this sentence instead.
    if (code == NRQ::Cloud::ErrorCode::ObjectChanged)
        return tr("%1 changed at the storage during the download; the destination was left as it was")
            .arg(m_cloudPath);
    // A failure of the storage or the network names the object it was reading.
    return providerFailure(m_cloudPath, message, code);
}

const QString& RestoreFileOperation::destinationPath() const
{
    return m_destinationPath;
}

// The common end of a failed download. It may run more than once: the event then takes the newest
// error, but finished is emitted a single time, guarded by m_finishedSent.
void RestoreFileOperation::failWith(const QString& message, int code)
{
    m_event.insert(EventRecord::Status, EventRecord::StatusError);
    // The text is built before the files are removed, because failureText() may read the error
    // still held by m_targetFile.
    m_event.insert(EventRecord::Message, failureText(message, code));
    m_event.insert(EventRecord::Code, code);
    // Nothing of a failed download stays beside the destination.
    // Called only while no part job writes: the files can go now.
    removePartFiles();
    // For a plain object m_targetFile and m_downloadFile are the same PlacementFile, so remove()
    // is called on it twice and has to accept that.
    if (m_targetFile)
        m_targetFile->remove();
    if (m_downloadFile)
        m_downloadFile->remove();
    if (m_finishedSent)
        return;
    m_finishedSent = true;
    emit finished(m_id);
}

// For failures before any part job has started. startParts() creates all its jobs first and runs
// them afterwards, so the ones dropped here have written nothing and the file can be deleted at
// once.
void RestoreFileOperation::failToCreate(const QString& reason, int code)
{
    NrqDebug("SKV").error() << "Error on create tempory file in destination path:" << m_destinationPath
                            << "message:" << reason;
    // Jobs made for earlier parts never run: the engine need not keep them.
    for (const OperationInfo& made : qAsConst(m_parts))
        made.operation->remove();
    m_parts.clear();
    failWith(tr("Error on create destination file, message: %1").arg(reason), code);
}

// Returns false when the start failed; failWith() has then already recorded the error and emitted
// finished, so the caller must not report it again. True means that a job is running or that a
// folder was finished on the spot.
bool RestoreFileOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    m_event.insert(EventRecord::Type, m_move ? EventRecord::TypeMove : EventRecord::TypeCopy);
    if (m_destinationPath.contains(QLatin1String("//")))
        m_destinationPath = withoutDoubleSlashes(m_destinationPath);

    // Resolving ./ against the path gives the containing folder: /a/b/c.txt gives /a/b/. A path
    // that already ends in a slash gives itself, so for a folder object with such a destination
    // this creates the folder being restored.
    const QString folder = QUrl::fromLocalFile(m_destinationPath).resolved(QUrl(QStringLiteral("./"))).toLocalFile();
    // mkpath() returns only a bool. Clearing errno first makes a nonzero value afterwards belong
    // to this call rather than to an older failure.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const QString reason = errno != 0 ? errnoText() : QStringLiteral("The folder cannot be created");
        NrqDebug("SKV").error() << "Error on create restore folder destination path:" << folder << "message:" << reason;
        failWith(reason, 14);
        return false;
    }

    // A folder has no content to fetch, and mkpath() above has done the work. finished is emitted
    // inside this call, before startOperation() returns.
    if (m_cloudPath.endsWith(QLatin1Char('/'))) {
        m_progressReporter.registrateDownload(m_id, progressName(), static_cast<quint64>(m_size), m_globalId);
        m_progressReporter.update(m_id, static_cast<quint64>(m_fileSize), 0);
        emit successCloudOperation(m_settings, m_cloudObject);
        m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
        m_event.insert(EventRecord::Message, QString());
        m_finishedSent = true;
        emit finished(m_id);
        return true;
    }

    m_key = withoutDoubleSlashes(m_cloudPath);
    NrqDebug("SKV").infoH() << "Start download file, path:" << m_destinationPath;

    // Every part goes at its offset into one new file beside the destination: no part
    // files to join, and a plain object is put in place from there.
    m_downloadFile = QSharedPointer<Streams::PlacementFile>::create(m_destinationPath);
    if (!m_downloadFile->open()) {
        failToCreate(m_downloadFile->errorString());
        return false;
    }
    // An object the listing shows as one part comes as one part, however large it is now:
    // its answer tells its size, and a resume reads the version that answer named. Larger
    // ones are cut into parts from what the storage tells first.
    const QVector<Part> listed =
        planParts(static_cast<quint64>(qMax<qint64>(0, m_fileSize)), NRQ::Cloud::OperationManager::instance().threadCount());
    return listed.size() < 2 ? startWhole() : startProbe();
}

QString RestoreFileOperation::progressName() const
{
    return QStringLiteral("%1 | %2").arg(m_globalId.toString(),
                                         m_settings.value(QStringLiteral("ContainerName")).toString() + m_cloudPath);
}

// Downloads the object as a single stream with no range and no version set beforehand. The
// metadata of the answer later supplies the size and the version, read in onOperationFinished().
bool RestoreFileOperation::startWhole()
{
    auto stream = QSharedPointer<Streams::PartStream>::create(m_downloadFile->fileName());
    // The length is passed as -1 because the real size is not known until the storage answers;
    // startParts() passes exact lengths here.
    if (!stream->openAt(0, -1)) {
        failToCreate(stream->errorString());
        return false;
    }
    connect(this, &Operation::stop, stream.data(), &Streams::PartStream::stop);
    {
        QMutexLocker locker(&m_streamsMutex);
        m_partStreams.append(stream);
    }
    NrqDebug("SKV").infoH() << "Download path:" << m_downloadFile->fileName() << "whole object";
    // Its length is the storage's answer; a resume reads the version that answer named.
    QSharedPointer<NRQ::Cloud::IOperation> job =
        NRQ::Cloud::OperationManager::instance().DownloadAuto2Stream(m_settings, m_key, stream.data(), false, 0, 0);
    if (!job) {
        failToCreate(QStringLiteral("no download"), 15);
        return false;
    }
    // Tells onOperationFinished() to take the object's size from this job's metadata.
    // againInParts() clears it when the object is read again in ranges.
    m_whole = true;
    connect(job.data(), &NRQ::Cloud::IOperation::finished, this, &RestoreFileOperation::onOperationFinished,
            Qt::QueuedConnection);
    // The job has to be in m_parts before it runs, since onOperationFinished() ignores jobs it
    // does not find there. The recorded size 0 means unknown here, not empty.
    m_parts.insert(job->id(), OperationInfo{job, m_downloadFile->fileName(), 0, 0});
    m_progressReporter.registrateDownload(job->id(), progressName(), static_cast<quint64>(m_size), m_globalId);
    job->exec();
    return true;
}

// Asks for the first byte only, to learn the object's current size and version from the metadata.
// onProbeFinished() continues from there.
bool RestoreFileOperation::startProbe()
{
    // The parts are cut from the size the storage tells, and read the version it tells:
    // the listing may be older than the object.
    m_probe = NRQ::Cloud::OperationManager::instance().downloadBlob(m_settings, m_key, 0, 0);
    if (!m_probe) {
        failToCreate(QStringLiteral("no download"), 15);
        return false;
    }
    connect(m_probe.data(), &NRQ::Cloud::IOperation::finished, this, &RestoreFileOperation::onProbeFinished,
            Qt::QueuedConnection);
    m_probe->exec();
    return true;
}

// Starts the download over after a resumed whole download that cannot prove both halves come from
// one object. The order is fixed: the byte count is read before the file is emptied, and the old
// streams are closed and dropped before new ones open on the same file.
void RestoreFileOperation::againInParts(const QUuid& whole)
{
    // A storage that names no version of what it sends: the rest came after a cut and may
    // be of another object. The parts read the version it tells now, from the first byte.
    const qint64 written = m_downloadFile->size();
    NrqDebug("SKV").warning() << "Download of" << m_key << "resumed without a version, read again in parts";
    // Bytes already counted are subtracted from the progress, once for the job and once under the
    // null id. Otherwise reading them again would count them twice.
    m_progressReporter.takeBack(whole, quint64(written), 0);
    m_progressReporter.takeBack(QUuid(), quint64(written), 0);
    removePartFiles();
    {
        QMutexLocker locker(&m_streamsMutex);
        m_partStreams.clear();
    }
    m_whole = false;
    m_objectSize = 0;
    m_metaData.clear();
    if (!m_downloadFile->resize(0)) {
        failToCreate(m_downloadFile->errorString());
        return;
    }
    // The result can be ignored: a failed start has already gone through failToCreate().
    startProbe();
}

// Turns the probe's answer into the size and version the parts are cut from. The shared pointer
// keeps the probe alive after remove(), so its results can still be read below.
void RestoreFileOperation::onProbeFinished()
{
    if (!m_probe || sender() != m_probe.data())
        return;
    m_probe->remove();
    // No part stream exists yet that could fail on a stop, so the flags are checked here. The code
    // and text match those of an interrupted write in onOperationFinished().
    if (m_cancelled.load() || m_stopRequested.load()) {
        m_interruptedCode = 23;
        failWith(QStringLiteral("Failed writing body"), 23);
        return;
    }
    if (!m_probe->isComplite() || m_probe->isError()) {
        // Not even the first byte is there: the object is empty now, and its metadata
        // comes with the whole (empty) object.
        if (m_probe->errorCode() == NRQ::Cloud::ErrorCode::ObjectChanged) {
            // Size 0 plans one part without a range, and the empty version switches off the
            // version comparison in wholeObjectFault().
            startParts(0, QString());
            return;
        }
        NrqDebug("SKV").error() << "Error on download file/part"
                                << "path:" << m_key << "destination:" << m_destinationPath
                                << "code:" << m_probe->errorCode() << "message:" << m_probe->errorMessage();
        failWith(m_probe->errorMessage(), m_probe->errorCode());
        return;
    }
    const QVariantMap told = qobject_cast<NRQ::Cloud::Operation::DownloadBlob*>(m_probe.data())->metaData();
    qint64 size = NRQ::Cloud::Api::ObjectVersion::size(told);
    // A negative size means that the metadata held none. If the listing's size used instead is out
    // of date, the size check in wholeObjectFault() can still reject the result.
    if (size < 0) {
        NrqDebug("SKV").warning() << "The storage did not tell the object's size, the listing's is used, path:"
                                  << m_key << "size:" << m_fileSize;
        size = qMax<qint64>(0, m_fileSize);
    }
    startParts(size, told.value(NRQ::Cloud::Api::ObjectVersion::Key).toString());
}

// Opens one stream per part, each at its own offset in the same file, so the parts can arrive in
// any order. All streams and jobs are created before the first one runs; a failure halfway can
// then discard everything without waiting for writers.
void RestoreFileOperation::startParts(qint64 size, const QString& version)
{
    m_objectSize = size;
    m_version = version;
    if (size != m_fileSize)
        NrqDebug("SKV").infoH() << "Object size differs from the listing's, path:" << m_key << "listing:" << m_fileSize
                                << "storage:" << size;
    NRQ::Cloud::OperationManager& engine = NRQ::Cloud::OperationManager::instance();
    const QVector<Part> plan = planParts(static_cast<quint64>(size), engine.threadCount());
    // A single part is fetched as the whole object without a range request, which also works for
    // an empty object that has no byte to ask for.
    const bool ranged = plan.size() >= 2;
    for (int i = 0; i < plan.size(); ++i) {
        const Part& part = plan.at(i);
        // The log names the file the part goes into: there are no part files of their own.
        const QString label = m_downloadFile->fileName();
        auto stream = QSharedPointer<Streams::PartStream>::create(m_downloadFile->fileName());
        if (!stream->openAt(static_cast<qint64>(part.position), static_cast<qint64>(part.size))) {
            failToCreate(stream->errorString());
            return;
        }
        connect(this, &Operation::stop, stream.data(), &Streams::PartStream::stop);
        {
            QMutexLocker locker(&m_streamsMutex);
            m_partStreams.append(stream);
        }
        NrqDebug("SKV").infoH() << "Download path:" << label << "position:" << part.position << "size:" << part.size;
        QSharedPointer<NRQ::Cloud::IOperation> job =
            engine.DownloadAuto2Stream(m_settings, m_key, stream.data(), ranged, part.size, part.position);
        if (!job) {
            failToCreate(QStringLiteral("no download"), 15);
            return;
        }
        // Each job is bound to the version the probe saw, so an object replaced in the meantime is
        // not mixed into the file.
        qobject_cast<NRQ::Cloud::Operation::DownloadAuto2Stream*>(job.data())->setObjectVersion(version);
        connect(job.data(), &NRQ::Cloud::IOperation::finished, this, &RestoreFileOperation::onOperationFinished,
                Qt::QueuedConnection);
        m_parts.insert(job->id(), OperationInfo{job, label, part.position, part.size});
        m_progressReporter.registrateDownload(job->id(), progressName(), static_cast<quint64>(m_size), m_globalId);
    }
    // The jobs are started from a copy of the list, so the loop does not depend on m_parts staying
    // unchanged.
    const QList<OperationInfo> jobs = m_parts.values();
    for (const OperationInfo& part : jobs)
        part.operation->exec();
}

// Runs once per finished job, in this object's thread. A failed part does not end the download at
// once: failWith() deletes the file, so it waits until m_parts is empty and no part is writing.
// With three parts where the first fails, the error is kept and reported when the third is done.
void RestoreFileOperation::onOperationFinished()
{
    auto* job = qobject_cast<NRQ::Cloud::IOperation*>(sender());
    if (!job || !m_parts.contains(job->id()))
        return;
    const OperationInfo record = m_parts.take(job->id());
    record.operation->remove();
    const bool done = job->isComplite() && !job->isError();
    auto* whole = m_whole ? qobject_cast<NRQ::Cloud::Operation::DownloadAuto2Stream*>(job) : nullptr;
    if (whole && done) {
        // The object's size is the storage's answer, not the listing's.
        m_metaData = whole->metaData();
        // The metadata may lack a size, which gives a negative value. The bytes written then serve
        // as the size, and the size comparison in wholeObjectFault() passes by definition.
        m_objectSize = NRQ::Cloud::Api::ObjectVersion::size(m_metaData);
        if (m_objectSize < 0)
            m_objectSize = m_downloadFile->size();
    }
    // An empty object transfers no bytes, so one unit of progress is reported for it. For a whole
    // download record.size is 0 in every case, and m_objectSize alone decides.
    if (record.size == 0 && m_objectSize == 0 && done)
        m_progressReporter.update(job->id(), 1, 0);
    QueueOperationManager::instance()->addProgressId(job->id(), m_globalId);
    // This comes before the success path, because the job looks complete although its bytes may
    // come from two different objects.
    if (whole && done && whole->resumedWithoutVersion()) {
        againInParts(job->id());
        return;
    }
    NrqDebug("SKV").info() << "Finished download file/part, path:" << record.path << "position:" << record.position
                           << "size:" << record.size;

    if (!job->isComplite() || job->isError()) {
        m_progressReporter.error(job->id());
        NrqDebug("SKV").error() << "Error on download file/part"
                                << "path:" << record.path << "position:" << record.position
                                << "destination:" << m_destinationPath << "code:" << job->errorCode()
                                << "message:" << job->errorMessage();
        // A later failure replaces the message and code of an earlier one, whereas m_writeCause
        // keeps the first cause found.
        m_failed = true;
        m_errorMessage = job->errorMessage();
        m_errorCode = job->errorCode();
        if (m_errorCode == 23) {
            m_errorMessage = QStringLiteral("Failed writing body");
            m_interruptedCode = 23;
            // The real reason for an interrupted write is held by the part stream, not by the job.
            // It is fetched while the streams are still open and is used later by failureText().
            if (m_writeCause.isEmpty())
                m_writeCause = partWriteCause();
        }
    }
    if (!m_parts.isEmpty())
        return;

    NrqDebug("SKV").infoH() << "Download file finished, path" << m_destinationPath << "status:"
                            << (m_failed ? "error" : "success");
    if (!m_failed) {
        // The metadata of the last part to finish is kept. buildChain() reads the encryption and
        // compression details from it, and finishDownload() the file mode.
        if (auto* download = qobject_cast<NRQ::Cloud::Operation::DownloadAuto2Stream*>(job))
            m_metaData = download->metaData();
        const QString fault = wholeObjectFault();
        if (!fault.isEmpty()) {
            NrqDebug("SKV").error() << "Error on download file, path:" << m_key << "destination:" << m_destinationPath
                                    << "message:" << fault;
            failWith(fault, NRQ::Cloud::ErrorCode::ObjectChanged);
            return;
        }
        startTransformation();
        return;
    }
    failWith(m_errorMessage, m_errorCode);
}

// Returns an empty string when the file is consistent, otherwise a reason for the log. The parts
// are checked one by one because the file size alone can mislead: if a middle part is short, a
// later part written at its offset still brings the file to full length with a gap inside.
QString RestoreFileOperation::wholeObjectFault() const
{
    // Each part ended exactly at its end: none short, none past it.
    for (const QSharedPointer<QIODevice>& stream : m_partStreams) {
        const auto* part = qobject_cast<const Streams::PartStream*>(stream.data());
        if (part && !part->isComplete())
            return QStringLiteral("a part of the object was not written whole");
    }
    if (m_downloadFile->size() != m_objectSize)
        return QStringLiteral("the file holds %1 bytes of the object's %2").arg(m_downloadFile->size()).arg(m_objectSize);
    const QString read = m_metaData.value(NRQ::Cloud::Api::ObjectVersion::Key).toString();
    // The versions are compared only when both are known. After a whole download m_version is
    // normally empty, and some storages name no version.
    if (!m_version.isEmpty() && !read.isEmpty() && read != m_version)
        return QStringLiteral("the parts read another version of the object");
    return QString();
}

// Returns the error text of the first part stream that has one, or an empty string if none failed
// at file level.
QString RestoreFileOperation::partWriteCause()
{
    QMutexLocker locker(&m_streamsMutex);
    for (const QSharedPointer<QIODevice>& stream : qAsConst(m_partStreams)) {
        const auto* file = qobject_cast<const QFileDevice*>(stream.data());
        if (file && file->error() != QFileDevice::NoError)
            return file->errorString();
    }
    return QString();
}

// Closes the part streams but deletes nothing; the file itself belongs to m_downloadFile. The list
// is copied under the lock and closed outside it, so a stop from another thread is not held up by
// closing files.
void RestoreFileOperation::removePartFiles()
{
    QList<QSharedPointer<QIODevice>> streams;
    {
        QMutexLocker locker(&m_streamsMutex);
        streams = m_partStreams;
    }
    for (const QSharedPointer<QIODevice>& stream : qAsConst(streams))
        stream->close();
}

void RestoreFileOperation::onRemoveTemporaryFiles()
{
    // Only the flags: a part still being written fails at its next write in the engine's
    // thread, never under that thread's feet; the file goes when the download fails.
    m_stopRequested.store(true);
    QList<QSharedPointer<QIODevice>> streams;
    {
        QMutexLocker locker(&m_streamsMutex);
        streams = m_partStreams;
    }
    for (const QSharedPointer<QIODevice>& stream : qAsConst(streams)) {
        if (auto* part = qobject_cast<Streams::PartStream*>(stream.data()))
            part->stop();
    }
}

void RestoreFileOperation::failChain(const QString& message)
{
    NrqDebug("SKV").error() << "Error on create transformation stream, message:" << message;
    failWith(message, 15);
}

// Runs after all parts passed their checks. A plain object goes straight to the size check, while
// anything encoded is unpacked into a second file, so both forms take up disk space until the
// unpacking ends.
void RestoreFileOperation::startTransformation()
{
    // Every part is written: their own handles on the file are done.
    removePartFiles();
    // buildChain() looks for a container header and the readers start at the beginning, so the
    // file has to be rewound first.
    if (!m_downloadFile->seek(0)) {
        failChain(m_downloadFile->errorString());
        return;
    }
    // On false the failure has already been reported through failChain().
    if (!buildChain(m_downloadFile))
        return;
    if (m_sourceStream == m_downloadFile) {
        // A plain object: the downloaded file itself takes the destination's place.
        m_targetFile = m_downloadFile;
        checkAndFinish();
        return;
    }

    m_targetFile = QSharedPointer<Streams::PlacementFile>::create(m_destinationPath);
    if (!m_targetFile->open()) {
        NrqDebug("SKV").error() << "Error on create tempory file in destination path:" << m_destinationPath
                                << "message:" << m_targetFile->errorString();
        failChain(m_targetFile->errorString());
        return;
    }
    m_transformation = NRQ::Cloud::OperationManager::instance().streamTransformation(
        m_sourceStream.data(), m_targetFile.data(), TransformationBlock);
    if (!m_transformation) {
        NrqDebug("SKV").error() << "Error on create stream transformation operation";
        failChain(tr("create transformation operation error"));
        return;
    }
    connect(m_transformation.data(), &NRQ::Cloud::IOperation::finished, this,
            &RestoreFileOperation::onOperationTransformationFinished, Qt::QueuedConnection);
    m_transformation->exec();
}

// Builds the reading side of the transformation in m_sourceStream, with the size to expect and the
// kind of error to report if it differs. A container recognised from the content comes first, then
// encryption named in the metadata, then compression alone; otherwise the file is used as it is.
// Returns false only after reporting the failure.
bool RestoreFileOperation::buildChain(const QSharedPointer<QIODevice>& joined)
{
    namespace Container = NRQ::Stream::FileContainer;
    namespace Encryption = NRQ::Core::Encryption;
    try {
        const NRQ::Cloud::Api::CloudFileMetaData metaData(m_metaData);
        const int version = Container::CheckVersion::check(joined);
        // The inner streams are kept here for as long as the operation lives, because the outer
        // stream reads through them during the later asynchronous transformation.
        m_chain = {joined};
        if (version == 2 || version == 1) {
            NrqDebug("SKV").infoH() << (version == 2 ? "Use FileContainer V2, for transformation, path:"
                                                     : "Use FileContainer V1, for transformation, path:")
                                    << m_destinationPath;
            QSharedPointer<Container::Base> reader;
            quint64 realSize = 0;
            if (version == 2) {
                auto v2 = QSharedPointer<Container::V2::Unpackage>::create(joined, m_password);
                reader = v2;
                if (reader->open(QIODevice::ReadOnly))
                    realSize = v2->realSize();
            } else {
                auto v1 = QSharedPointer<Container::V1::Unpackage>::create(joined, m_password);
                reader = v1;
                if (reader->open(QIODevice::ReadOnly))
                    realSize = v1->realSize();
            }
            if (!reader->isOpen()) {
                failChain(reader->errorString());
                return false;
            }
            m_sourceStream = reader;
            m_expectedSize = static_cast<qint64>(realSize);
            // Kind 3 makes a wrong size a decryption error and kind 2 a decompression error in
            // checkAndFinish(). An encrypted container counts as 3 even if it is compressed as
            // well.
            m_sizeCheckKind = reader->useEncryption() ? 3 : 2;
            return true;
        }
        if (metaData.encryption().isInit()) {
            const NRQ::Cloud::Api::CloudFileMetaData::Encryption& info = metaData.encryption();
            const Encryption::Algorithm algorithm = Encryption::Key::algorithmFromName(info.algorithm(), info.keyLength());
            // The cipher name and key length from the metadata did not match a known algorithm, so
            // no key can be made.
            if (algorithm == Encryption::NoCipher) {
                failChain(QStringLiteral("Unknown cipher: %1").arg(info.algorithm()));
                return false;
            }
            const QByteArray key = Encryption::Key::generateSimple(algorithm, m_password);
            auto decryption =
                QSharedPointer<NRQ::Stream::DecryptionStream>::create(joined, algorithm, key, info.iv(), Encryption::Cbc);
            m_chain.append(decryption);
            QSharedPointer<QIODevice> source = decryption;
            // Decryption comes first and decompression reads its output, the reverse of
            // compressing and then encrypting. Only the outermost stream is opened here.
            if (info.compression())
                source = QSharedPointer<NRQ::Stream::DecompressionStream>::create(decryption, NRQ::Core::Compression::Gzip);
            if (!source->open(QIODevice::ReadOnly)) {
                failChain(source->errorString());
                return false;
            }
            m_sourceStream = source;
            m_expectedSize = info.size();
            m_sizeCheckKind = 3;
            return true;
        }
        if (metaData.useCompression()) {
            auto decompression =
                QSharedPointer<NRQ::Stream::DecompressionStream>::create(joined, NRQ::Core::Compression::Gzip);
            if (!decompression->open(QIODevice::ReadOnly)) {
                failChain(QStringLiteral("Error create decompression stream"));
                return false;
            }
            m_sourceStream = decompression;
            m_expectedSize = metaData.realSize();
            m_sizeCheckKind = 2;
            return true;
        }
        m_sourceStream = joined;
        m_expectedSize = m_objectSize;
        return true;
    } catch (const std::exception& error) {
        // Exceptions end here because this runs inside a slot, and Qt does not support letting
        // them pass through its event loop.
        failChain(QString::fromUtf8(error.what()));
    } catch (...) {
        failChain(tr("create transformation operation error"));
    }
    return false;
}

// Takes over when the unpacked content is written. On failure failWith() deletes both the
// downloaded and the unpacked file; the destination has not been touched yet.
void RestoreFileOperation::onOperationTransformationFinished()
{
    NrqDebug("SKV").infoH() << "Finished transformation operation for download file:" << m_destinationPath;
    m_transformation->remove();
    if (!m_transformation->isComplite() || m_transformation->isError()) {
        NrqDebug("SKV").error() << "Error on transformation operation file"
                                << "path:" << m_destinationPath << "code:" << m_transformation->errorCode()
                                << "message:" << m_transformation->errorMessage();
        failWith(m_transformation->errorMessage(), m_transformation->errorCode());
        return;
    }
    // The downloaded form is no longer needed once its content is unpacked.
    m_downloadFile->remove();
    checkAndFinish();
}

// The last check before the destination is replaced, shared by plain and unpacked files.
void RestoreFileOperation::checkAndFinish()
{
    // Buffered data may fail to reach the file only now, for example on a full disk. Flushing
    // first reports that as a write problem instead of as a wrong size.
    if (!m_targetFile->flush()) {
        failWith(tr("Error on rename tempory file, message: %1").arg(m_targetFile->errorString()), 14);
        return;
    }
    const qint64 written = m_targetFile->size();
    // An expected size of 0 skips the comparison, so an object without a recorded size is
    // accepted. With 1000 expected, 900 written and kind 2, the download fails with code 17.
    if (m_expectedSize != 0 && written != m_expectedSize) {
        NrqDebug("SKV").error() << "Error on check transformation result, path:" << m_destinationPath
                                << "original file size:" << m_expectedSize << "transformation file size:" << written;
        if (m_sizeCheckKind == 2)
            failWith(tr("Error on decompressed download data"), 17);
        else if (m_sizeCheckKind == 3)
            failWith(tr("Error on decryption download data"), 16);
        else
            failWith(tr("Error on join chunk download data"), 15);
        return;
    }
    finishDownload();
}

// Puts the checked file at the destination and reports the result. Up to the rename a failure
// leaves the old file as it was; after it, problems with mode or time no longer make the restore
// fail.
void RestoreFileOperation::finishDownload()
{
    // A new file gets the stored mode where the object carries one, else a new file's.
    if (m_metaData.contains(NRQ::Cloud::Api::CloudFileMetaData::FilePermissions)) {
        try {
            const QFileDevice::Permissions stored = NRQ::Cloud::Api::CloudFileMetaData(m_metaData).permission();
            // The mode must be set before putInPlace(), which applies it. If the stored value
            // cannot be read, the exception is dropped and the file gets the mode of a new file.
            m_targetFile->setNewFileMode(modeOf(stored));
        } catch (...) {
        }
    }

    // One rename puts the complete file in place: the old one stays until then. A move's
    // object is deleted next, so its file reaches the disk first, new name or not.
    using NRQ::Cloud::Api::DurableRename::When;
    QString reason;
    if (!m_targetFile->putInPlace(&reason, m_move ? When::Always : When::Replacing)) {
        NrqDebug("SKV").error() << "Error on rename tempory file, path:" << m_targetFile->fileName()
                                << "to:" << m_destinationPath << "message:" << reason;
        failWith(tr("Error on rename tempory file, message: %1").arg(reason), 14);
        return;
    }
    m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
    m_event.insert(EventRecord::Message, QString());
    const mode_t mode = m_targetFile->placedMode();
    if (m_targetFile->modeApplied()) {
        NrqDebug("SKV").debug() << "Set file permission, path:" << m_destinationPath << "permission:"
                                << QString::number(mode, 8);
    } else {
        NrqDebug("SKV").warning() << "Error on set file permission, path:" << m_destinationPath
                                  << "permission:" << QString::number(mode, 8);
        // The content is in place, so a mode that could not be set lowers the result to a warning.
        // successCloudOperation is still emitted below.
        m_event.insert(EventRecord::Status, EventRecord::StatusWarning);
        m_event.insert(EventRecord::Message, QStringLiteral("Error on set file permission, path: %1, permission: %2")
                                                 .arg(m_destinationPath)
                                                 .arg(int(mode)));
    }
    // The times are set by path, so this has to follow the rename; earlier it would have changed
    // the old file.
    applyTimes();
    emit successCloudOperation(m_settings, m_cloudObject);
    m_finishedSent = true;
    emit finished(m_id);
}

// Gives the file the modification time recorded in the cloud object. The application's own format
// is tried first, then ISO with and without milliseconds; if none fits, the file keeps its current
// time.
void RestoreFileOperation::applyTimes()
{
    const QString text = m_cloudObject.value(QStringLiteral("TagLastModified")).toString();
    QDateTime time = QDateTime::fromString(text, EventRecord::DateTimeFormat);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return;
    struct utimbuf times;
    // The time is cut to whole seconds, so 1750 milliseconds after the epoch becomes 1. Access and
    // modification time get the same value.
    times.actime = static_cast<time_t>(time.toSecsSinceEpoch());
    times.modtime = times.actime;
    ::utime(QFile::encodeName(m_destinationPath).constData(), &times);
}

// Adds the name and kind of the target volume to the event. Called from the destructor, when the
// volume or its manager may already be gone; the two fields are then left out.
void RestoreFileOperation::addTargetVolume()
{
    if (m_targetId.isNull())
        return;
    QPointer<MountPointManager> volumes = MountPointManager::instance();
    const QSharedPointer<MountPoint> volume = volumes ? volumes->mountPoint(m_targetId) : QSharedPointer<MountPoint>();
    if (!volume)
        return;
    m_event.insert(EventRecord::TargetName, volume->name());
    // Network is tested before internal, so a volume that reports both is recorded as a network
    // one, and one that reports neither counts as external.
    m_event.insert(EventRecord::Target, volume->isNetwork()    ? EventRecord::VolumeNetwork
                                        : volume->isInternal() ? EventRecord::VolumeLocal
                                                               : EventRecord::VolumeExternal);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
