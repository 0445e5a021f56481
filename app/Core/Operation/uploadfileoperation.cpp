#include "Core/Operation/uploadfileoperation.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/failuretext.h"
#include "Core/Operation/localpath.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/chunkstream.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"
#include "Operation/ioperation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// The resume record is written again at most this often while parts are stored.
constexpr int WriteAheadIntervalMs = 2000;

std::atomic<qint64> intentClockOffset{0};

QString uploadIdText(const QByteArray& uploadId)
{
    const int zero = uploadId.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? uploadId : uploadId.left(zero));
}

QString notBegunText(const QString& path, const QString& error)
{
    return UploadFileOperation::tr("The upload of %1 was not begun: its resume record could not be written: %2")
        .arg(path, error);
}

QJsonObject withUploadId(QJsonObject record, const QByteArray& uploadId, qint64 done)
{
    record.insert(EventRecord::UploadInfo, uploadIdText(uploadId));
    record.insert(EventRecord::UploadSize, QString::number(done));
    return record;
}

// The record written before the provider is asked to begin: a kill between its answer and
// the record of the id leaves this, by which the next start finds the upload. Dated again
// as the begin request goes out: a sweep looks for uploads begun about then.
QJsonObject intentOf(QJsonObject record)
{
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(intentClockOffset.load());
    record.insert(EventRecord::UploadInfo, QString());
    record.insert(EventRecord::IntentTime, now.toString(Qt::ISODateWithMs));
    return record;
}

// What an entry that is no regular file or folder is, for the history.
QString kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return UploadFileOperation::tr("it is a named pipe");
    case S_IFSOCK:
        return UploadFileOperation::tr("it is a socket");
    case S_IFCHR:
        return UploadFileOperation::tr("it is a character device");
    case S_IFBLK:
        return UploadFileOperation::tr("it is a block device");
    case S_IFDIR:
        return UploadFileOperation::tr("it is a folder");
    case S_IFREG:
        return UploadFileOperation::tr("it is a file");
    default:
        return UploadFileOperation::tr("it is of an unknown kind");
    }
}

// Why the entry cannot be uploaded as it is now, or empty. The listing saw it earlier: what
// is gone meanwhile, or no longer a regular file (or the folder it was), is not read.
QString sourceRefusal(const QString& path, bool folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return localFailure(path, UploadFileOperation::tr("The source is gone or cannot be read"), systemReason(errno));
    if (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
        return QString();
    return localFailure(path,
                        folder ? UploadFileOperation::tr("The source is no longer a folder")
                               : UploadFileOperation::tr("The source is not a regular file"),
                        kindOf(st.st_mode));
}

// Removes folder and its parents while they are empty, never the root or above it.
void pruneEmptyFolders(QString folder, const QString& root)
{
    while (isInside(folder, root) && QDir(folder).isEmpty() && QDir().rmdir(folder))
        folder = parentOf(folder);
}

} // namespace

UploadFileOperation::UploadFileOperation(const QVariantMap& settings, const QUuid& id, const QString& cloudPath,
                                         const QFileInfo& file, int kind, const QString& rootPath, QObject* parent)
    : Operation(parent)
    , m_kind(kind)
    , m_rootPath(rootPath)
    , m_file(file)
    , m_folder(cloudPath.endsWith(QLatin1Char('/')))
{
    m_id = id;
    m_settings = settings;
    m_cloudPath = cloudPath;
    setMove(kind == 1);
    m_event.insert(EventRecord::Id, m_id.toString());
    m_event.insert(EventRecord::Path, m_file.filePath());
    m_event.insert(EventRecord::Type, m_kind == 1 ? EventRecord::TypeMove : EventRecord::TypeCopy);
    // As planned: what stands at the path by now may be gone or of another kind.
    m_event.insert(EventRecord::IsFile, !m_folder);
    m_event.insert(EventRecord::Target, m_settings.value(AccountKey::CloudType).toString());
    m_event.insert(EventRecord::TargetName, m_settings.value(AccountKey::Name).toString());
}

UploadFileOperation::~UploadFileOperation()
{
    if (m_sourceDevice && m_sourceDevice->isOpen())
        m_sourceDevice->close();
    m_sourceDevice.reset();
    if (m_kind == 1 && m_uploaded)
        completeMove();
    // Let go before it started (its row cancelled while it waited): what it continues stays.
    if (!m_event.contains(EventRecord::Status) && !m_uploadId.isEmpty())
        recordCancelBeforeJob();
    addSourceVolume();
    emit sendEvent(m_event);
}

void UploadFileOperation::setUploadInfo(const QByteArray& uploadId)
{
    m_uploadId = uploadId;
}

void UploadFileOperation::setUploadSize(quint64 bytes)
{
    m_uploadSize = bytes;
}

void UploadFileOperation::setSource(const QString& source)
{
    m_sourceText = source;
}

void UploadFileOperation::setStorageName(const QString& name)
{
    m_storageNameText = name;
}

void UploadFileOperation::setIntentClockOffset(qint64 seconds)
{
    intentClockOffset.store(seconds);
}

bool UploadFileOperation::isUploaded() const
{
    return m_uploaded;
}

bool UploadFileOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    if (isCancelled()) {
        recordCancelBeforeJob();
        emit finished(m_id);
        return false;
    }

    const int slash = m_cloudPath.indexOf(QLatin1Char('/'));
    const QString container = slash < 0 ? m_cloudPath : m_cloudPath.left(slash);
    m_cloudPath = slash < 0 ? QString() : m_cloudPath.mid(slash);
    const QString key = m_cloudPath;

    QVariantMap configuration = m_settings;
    configuration.insert(QStringLiteral("ChunkSize"), Settings::SettingsManager::instance().currentChunkSize());
    configuration.insert(AccountKey::ContainerName, container);

    const QString refusal = sourceRefusal(m_file.filePath(), m_folder);
    if (!refusal.isEmpty()) {
        NrqDebug("SKV").error() << "Source refused at the start of its upload:" << refusal;
        fail(refusal, 11);
        emit finished(m_id);
        return false;
    }

    {
        // The provider completes the configuration for the container (region, endpoint).
        auto* check = new Cloud::CloudOperation(configuration);
        check->checkConfig(container, configuration);
        configuration = check->settings();
        check->deleteLater();
    }
    m_settings = configuration;
    m_configured = true;
    // The source of a move goes next: a new file in a local folder must be on the disk first.
    if (m_kind == 1 && configuration.value(AccountKey::CloudType).toString() == NRQ::Cloud::TypeName::FileSystem)
        configuration.insert(NRQ::Cloud::Config::FileSystem::SyncNewFiles, true);

    NRQ::Cloud::OperationManager& engine = NRQ::Cloud::OperationManager::instance();
    if (m_folder) {
        m_job = engine.uploadEmptyFolder(configuration, key);
    } else {
        const QPair<QSharedPointer<QIODevice>, QString> opened = openSource();
        if (!opened.first) {
            fail(opened.second, 11);
            emit finished(m_id);
            return false;
        }
        auto stream = QSharedPointer<Streams::ChunkStream>::create(opened.first);
        if (!stream->open(QIODevice::ReadOnly)) {
            const QString message = stream->errorString().isEmpty()
                                        ? tr("error on create chunk stream: %1").arg(m_file.fileName())
                                        : stream->errorString();
            fail(message, 12);
            emit finished(m_id);
            return false;
        }
        m_devices.append(stream);
        connect(this, &UploadFileOperation::stop, stream.data(), &Streams::ChunkStream::stop);
        // The stream's own finished() is not passed on: the engine fails the job on the
        // stopped read, and the device must outlive the engine's last read of it.
        if (m_uploadId.isEmpty())
            m_job = engine.uploadAuto(configuration, key, QVariantMap(), stream.data());
        else
            m_job = engine.uploadMultipart(configuration, key, QVariantMap(), stream.data(), m_uploadId);
    }

    if (!m_job) {
        fail(tr("The upload of %1 was refused").arg(m_file.filePath()), 0);
        emit finished(m_id);
        return false;
    }
    if (m_uploadId.isEmpty()) {
        if (auto* automatic = qobject_cast<NRQ::Cloud::Operation::UploadAuto*>(m_job.data()))
            m_multipart = automatic->uploadMultipartOperation().dynamicCast<NRQ::Cloud::Operation::UploadMultipart>();
    } else {
        m_multipart = m_job.dynamicCast<NRQ::Cloud::Operation::UploadMultipart>();
    }
    if (m_multipart)
        startWriteAhead();
    // The engine ends its requests on the wire at once, not at its next read of the stream.
    if (auto* upload = qobject_cast<NRQ::Cloud::Operation::IUpload*>(m_job.data()))
        connect(this, &UploadFileOperation::stop, upload, &NRQ::Cloud::Operation::IUpload::cancel,
                Qt::DirectConnection);

    const QString name = QStringLiteral("%1 | %2").arg(m_globalId.toString(), m_file.filePath());
    m_progressReporter.registrateUpload(m_job->id(), name, static_cast<quint64>(m_size), m_globalId);
    if (!m_uploadId.isEmpty())
        m_progressReporter.update(m_job->id(), 0, m_uploadSize);
    connect(m_job.data(), &NRQ::Cloud::IOperation::finished, this, &UploadFileOperation::onOperationFinished,
            Qt::QueuedConnection);

    if (isCancelled()) {
        recordCancelBeforeJob();
        if (m_writeAheadTimer)
            m_writeAheadTimer->stop();
        m_job->remove();
        m_progressReporter.error(m_job->id());
        m_ended = true;
        emit finished(m_id);
        return false;
    }
    m_job->exec();
    return true;
}

QPair<QSharedPointer<QIODevice>, QString> UploadFileOperation::openSource()
{
    // Never waits: a named pipe put in the file's place is refused, not opened for reading.
    const int fd = ::open(QFile::encodeName(m_file.filePath()).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    QString error;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        error = systemReason(errno);
    else if (!S_ISREG(st.st_mode))
        error = localFailure(m_file.filePath(), tr("The source is not a regular file"), kindOf(st.st_mode));
    auto file = QSharedPointer<QFile>::create(m_file.filePath());
    if (error.isEmpty() && !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        error = file->errorString();
    if (!error.isEmpty()) {
        if (fd >= 0 && !file->isOpen())
            ::close(fd);
        NrqDebug("SKV").debug() << "Error in open sourcefile:" << error;
        return qMakePair(QSharedPointer<QIODevice>(), error);
    }
    m_sourceDevice = file;
    m_devices.append(file);
    return qMakePair(m_sourceDevice, QString());
}

void UploadFileOperation::onOperationFinished()
{
    if (m_ended || !m_job)
        return;
    m_ended = true;
    const QSharedPointer<NRQ::Cloud::IOperation> job = m_job;

    // An upload that completed before the stop was seen has nothing left to continue.
    const bool stored = job->isComplite() && !job->isError();
    if (auto* automatic = qobject_cast<NRQ::Cloud::Operation::UploadAuto*>(job.data())) {
        if (automatic->uploadType() == NRQ::Cloud::Operation::UploadAuto::Multipart && isCancelled() && !stored)
            recordResumeData(m_multipart ? m_multipart->multipartUploadInfo() : QByteArray());
    } else if (m_multipart && isCancelled() && !stored) {
        // A continued upload cancelled again keeps its resume data too: its parts stay stored.
        recordResumeData(m_multipart->multipartUploadInfo());
    }
    QJsonObject abandoned;
    if (m_multipart) {
        // A failure the process's own end caused keeps the record for the next start; a
        // window without its session lock keeps none, so what it leaves is aborted.
        const bool ending = job->isError() && job->errorCode() == NRQ::Cloud::ErrorCode::Terminated;
        if (stored || (!isCancelled() && !ending) || !ProcessSession::isHeld())
            abandoned = endWriteAhead(!stored);
        else if (m_writeAheadTimer)
            m_writeAheadTimer->stop();
    }
    job->remove();

    // A cancel that came after the provider completed the object changes nothing: it is stored.
    if (stored) {
        if (m_file.isFile() && m_file.size() == 0)
            m_progressReporter.update(job->id(), 0, 1);
        QueueOperationManager::instance()->addProgressId(job->id(), m_globalId);
        m_uploaded = true;
        m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
        m_event.insert(EventRecord::Message, QString());
        m_event.remove(EventRecord::Code);
    } else {
        m_progressReporter.error(job->id());
        const bool cancelled = isCancelled();
        m_event.insert(EventRecord::Status, cancelled ? EventRecord::StatusCancel : EventRecord::StatusError);
        m_event.insert(EventRecord::Message, cancelled ? QString() : failureText(job->errorMessage(), job->errorCode()));
        m_event.insert(EventRecord::Code, job->errorCode());
    }
    if (!ProcessSession::isHeld() && wentMultipart())
        noteUnkept();
    if (!abandoned.isEmpty()) {
        // The record goes as the upload ends; the abort's outcome is added to it once the
        // provider answered, however long that takes.
        addSourceVolume();
        AbandonedUploads::abortLater({AbandonedUploads::Upload{abandoned, m_event, true}});
    }
    emit finished(m_id);
}

bool UploadFileOperation::wentMultipart() const
{
    if (auto* automatic = qobject_cast<NRQ::Cloud::Operation::UploadAuto*>(m_job.data()))
        return automatic->uploadType() == NRQ::Cloud::Operation::UploadAuto::Multipart;
    return !m_multipart.isNull();
}

void UploadFileOperation::noteUnkept()
{
    const QString note =
        tr("An upload of this window cannot be continued after a crash: it holds no session lock, as %1.")
            .arg(ProcessSession::lockFailure());
    const QString message = m_event.value(EventRecord::Message).toString();
    m_event.insert(EventRecord::Message, message.isEmpty() ? note : message + QLatin1Char(' ') + note);
}

QString UploadFileOperation::failureText(const QString& message, int code) const
{
    return providerFailure(m_file.filePath(), message, code);
}

void UploadFileOperation::fail(const QString& message, int code)
{
    m_event.insert(EventRecord::Status, EventRecord::StatusError);
    m_event.insert(EventRecord::Message, failureText(message, code));
    m_event.insert(EventRecord::Code, code);
}

QJsonObject UploadFileOperation::resumeBase() const
{
    QJsonObject record = m_event;
    const QFileInfo file(m_event.value(EventRecord::Path).toString());
    record.insert(EventRecord::Status, EventRecord::StatusCancel);
    record.insert(EventRecord::Message, QString());
    record.insert(EventRecord::DateModified, file.lastModified().toString(EventRecord::DateFormat));
    record.insert(EventRecord::FileSize, QString::number(file.size()));
    record.insert(EventRecord::TimeModified, QString::number(file.lastModified().toSecsSinceEpoch()));
    record.insert(EventRecord::CloudId, m_targetId.toString());
    record.insert(EventRecord::CloudPath, recordedCloudPath());
    return record;
}

void UploadFileOperation::startWriteAhead()
{
    addSourceVolume();
    m_resumeBase = resumeBase();
    // Another window would take this window's records for an ended one's: without its
    // session lock none is written, and the upload is begun all the same.
    const bool recorded = ProcessSession::isHeld();
    const QJsonObject base = m_resumeBase;
    const QSharedPointer<std::atomic<bool>> written = m_wroteAhead;
    const QSharedPointer<Intent> intent = m_intent;
    NRQ::Cloud::Operation::UploadMultipart* multipart = m_multipart.data();
    const QString path = m_file.filePath();
    // Direct: written in the engine's thread before the begin request and before the first
    // part is read, so no upload is begun nor part stored at the provider without a record
    // that finds it again. A single-request upload writes nothing.
    connect(
        multipart, &NRQ::Cloud::Operation::UploadMultipart::beginningUpload, multipart,
        [base, written, intent, multipart, path, recorded] {
            const QJsonObject record = intentOf(base);
            QString error;
            if (recorded && !ResumeStore::instance().write(record, &error)) {
                // Begun without it, an upload that a kill cuts off would stay billed unseen.
                multipart->refuseBegin(notBegunText(path, error));
                return;
            }
            written->store(recorded);
            QMutexLocker locker(&intent->mutex);
            intent->record = record;
        },
        Qt::DirectConnection);
    // Direct too, in the worker thread that sends the begin: dated again as it goes out, which
    // may be long after the intent (the job waits in the engine's queue behind other parts).
    connect(
        multipart, &NRQ::Cloud::Operation::UploadMultipart::beginGoingOut, multipart,
        [intent, multipart, path, recorded] {
            QMutexLocker locker(&intent->mutex);
            if (intent->record.isEmpty())
                return;
            const QJsonObject record = intentOf(intent->record);
            QString error;
            if (recorded && !ResumeStore::instance().write(record, &error)) {
                multipart->refuseBegin(notBegunText(path, error));
                return;
            }
            intent->record = record;
        },
        Qt::DirectConnection);
    connect(
        multipart, &NRQ::Cloud::Operation::UploadMultipart::updateUploadInfo, multipart,
        [base, written, intent, multipart, recorded](const QByteArray& uploadId) {
            written->store(recorded);
            QJsonObject retried;
            if (multipart->beginAttempts() > 1) {
                QMutexLocker locker(&intent->mutex);
                retried = intent->record;
            }
            // An attempt whose answer was lost may have begun an upload too: the intent stays,
            // kept for a sweep, before the id record replaces it.
            if (!retried.isEmpty()) {
                retried.insert(EventRecord::IssuedUploadInfo, uploadIdText(uploadId));
                AbandonedUploads::keep({retried});
            }
            if (recorded)
                ResumeStore::instance().write(withUploadId(base, uploadId, 0));
            if (!retried.isEmpty())
                AbandonedUploads::abortLater({retried});
        },
        Qt::DirectConnection);
    if (!recorded)
        return;
    if (!m_uploadId.isEmpty()) {
        written->store(true);
        ResumeStore::instance().write(withUploadId(base, m_uploadId, qint64(m_uploadSize)));
    }
    m_writeAheadTimer = new QTimer(this);
    m_writeAheadTimer->setInterval(WriteAheadIntervalMs);
    connect(m_writeAheadTimer, &QTimer::timeout, this, &UploadFileOperation::writeAheadProgress);
    m_writeAheadTimer->start();
}

void UploadFileOperation::writeAheadProgress()
{
    const QByteArray uploadId = m_multipart ? m_multipart->multipartUploadInfo() : QByteArray();
    const qint64 done = m_multipart ? m_multipart->size() : 0;
    if (uploadId.isEmpty() || done == m_writtenSize)
        return;
    m_writtenSize = done;
    ResumeStore::instance().write(withUploadId(m_resumeBase, uploadId, done));
}

QJsonObject UploadFileOperation::endWriteAhead(bool abortUpload)
{
    if (m_writeAheadTimer)
        m_writeAheadTimer->stop();
    const QByteArray uploadId = m_multipart ? m_multipart->multipartUploadInfo() : QByteArray();
    // A failed upload is not continued: its parts must not stay billed at the provider.
    QJsonObject abandoned;
    if (abortUpload && !uploadId.isEmpty()) {
        abandoned = withUploadId(m_resumeBase, uploadId, 0);
        AbandonedUploads::keep({abandoned});
    }
    // A begin that failed after more than one attempt may have begun uploads nobody names.
    QJsonObject intent;
    if (abortUpload && uploadId.isEmpty() && m_multipart && m_multipart->beginAttempts() > 1) {
        QMutexLocker locker(&m_intent->mutex);
        intent = m_intent->record;
    }
    // Kept before the record goes, swept after: a sweep leaves the key alone while it is there.
    if (!intent.isEmpty())
        AbandonedUploads::keep({intent});
    if (m_wroteAhead->load())
        ResumeStore::instance().remove({m_id.toString()});
    if (!intent.isEmpty())
        AbandonedUploads::abortLater({intent});
    return abandoned;
}

void UploadFileOperation::recordResumeData(const QByteArray& uploadId)
{
    // Another window would take it for an ended window's: without the session lock the
    // upload is aborted instead.
    if (!ProcessSession::isHeld())
        return;
    const QFileInfo file(m_event.value(EventRecord::Path).toString());
    m_event.insert(EventRecord::DateModified, file.lastModified().toString(EventRecord::DateFormat));
    m_event.insert(EventRecord::FileSize, QString::number(file.size()));
    m_event.insert(EventRecord::TimeModified, QString::number(file.lastModified().toSecsSinceEpoch()));
    // A continued upload's row may not have counted what was done before yet.
    quint64 done = m_uploadSize;
    if (Models::QueueModel::Item* row = QueueOperationManager::instance()->findItem(m_globalId))
        done = qMax(done, row->processedSize());
    m_event.insert(EventRecord::UploadSize, QString::number(done));
    m_event.insert(EventRecord::UploadInfo, uploadIdText(uploadId));
    m_event.insert(EventRecord::CloudId, m_targetId.toString());
    m_event.insert(EventRecord::CloudPath, recordedCloudPath());
    // Offered by this process's queue alone while it runs.
    m_event.insert(EventRecord::Session, ProcessSession::currentId());
}

void UploadFileOperation::recordCancelBeforeJob()
{
    m_event.insert(EventRecord::Status, EventRecord::StatusCancel);
    m_event.insert(EventRecord::Message, QString());
    // A continued upload's parts stay stored: it can be continued again, or declined.
    if (!m_uploadId.isEmpty())
        recordResumeData(m_uploadId);
}

QString UploadFileOperation::recordedCloudPath() const
{
    // Until the start splits it, the path still names the container.
    return m_configured ? m_settings.value(AccountKey::ContainerName).toString() + m_cloudPath : m_cloudPath;
}

void UploadFileOperation::completeMove()
{
    const QString path = m_file.absoluteFilePath();
    const QString root = m_rootPath.isEmpty() ? m_file.absolutePath() : QDir::cleanPath(m_rootPath);
    if (m_folder) {
        if (::rmdir(QFile::encodeName(path).constData()) != 0) {
            const QString reason = systemReason(errno);
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message, localFailure(path, QStringLiteral("Folder has not been moved"), reason));
            NrqDebug("SKV").error() << "Folder is not delete!" << path << reason;
        } else {
            pruneEmptyFolders(parentOf(path), root);
        }
    } else {
        if (!m_file.exists() && !m_file.isSymLink())
            NrqDebug("SKV").error() << "File is not exist!!!";
        QFile source(path);
        if (!source.remove()) {
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message,
                           localFailure(path, QStringLiteral("File has not been moved"), source.errorString()));
            NrqDebug("SKV").error() << "File is not delete!" << path << source.errorString();
        } else {
            pruneEmptyFolders(parentOf(path), root);
        }
    }
    if (!QFileInfo::exists(root) && !QDir().mkpath(root))
        NrqDebug("SKV").error() << "Can't create root dir";
}

void UploadFileOperation::addSourceVolume()
{
    if (!m_sourceText.isEmpty()) {
        m_event.insert(EventRecord::Source, m_sourceText);
        m_event.insert(EventRecord::StorageName, m_storageNameText);
        return;
    }
    if (m_sourceId.isNull())
        return;
    QPointer<MountPointManager> volumes = MountPointManager::instance();
    const QSharedPointer<MountPoint> volume = volumes ? volumes->mountPoint(m_sourceId) : QSharedPointer<MountPoint>();
    if (!volume)
        return;
    m_event.insert(EventRecord::StorageName, volume->name());
    m_event.insert(EventRecord::Source, volume->isNetwork()    ? EventRecord::VolumeNetwork
                                        : volume->isInternal() ? EventRecord::VolumeLocal
                                                               : EventRecord::VolumeExternal);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
