/*
 * Carries one object from account to account in two steps, download and upload, joined by the file
 * at m_temporaryPath. startOperation() runs the download, onOperationFinished() judges it and
 * starts the upload, onUploadFinished() notes the result, and end() clears the local copy and
 * emits finished. Each step writes its outcome into m_event before it calls end(). The record
 * itself leaves only with the destructor, so it follows finished and depends on the object being
 * destroyed.
 */
#include "Core/Operation/cloudtocloudoperation.h"

#include "Core/Operation/restorefileoperation.h"
#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QDir>
#include <QFileInfo>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

CloudToCloudOperation::CloudToCloudOperation(const QVariantMap& sourceSettings, const QVariantMap& targetSettings,
                                             const QUuid& id, const QString& sourceKey, const QString& temporaryPath,
                                             const QString& targetFolder, const QJsonObject& object, QObject* parent)
    : Operation(parent)
    , m_temporaryPath(temporaryPath)
    , m_targetFolder(targetFolder)
    , m_targetSettings(targetSettings)
    , m_object(object)
{
    m_settings = sourceSettings;
    m_id = id;
    m_cloudPath = sourceKey;
    m_event.insert(EventRecord::Id, m_id.toString());
    m_event.insert(EventRecord::Path, m_cloudPath);
    m_event.insert(EventRecord::Type, EventRecord::TypeCopy);
    m_event.insert(EventRecord::IsFile, !m_cloudPath.endsWith(QLatin1Char('/')));
}

// Qt drops the connections in the QObject destructor, which runs after this body, so the receivers
// of sendEvent are still reached.
CloudToCloudOperation::~CloudToCloudOperation()
{
    if (m_upload)
        m_upload->remove();
    emit sendEvent(m_event);
}

const QString& CloudToCloudOperation::temporaryPath() const
{
    return m_temporaryPath;
}

const QString& CloudToCloudOperation::targetKey() const
{
    return m_targetKey;
}

bool CloudToCloudOperation::startOperation()
{
    if (m_temporaryPath.contains(QLatin1String("//")))
        m_temporaryPath.replace(QStringLiteral("//"), QStringLiteral("/"));
    auto* download = new RestoreFileOperation(m_settings, m_id, m_cloudPath, m_temporaryPath,
                                              static_cast<qint64>(m_object.value(QStringLiteral("Size")).toDouble()),
                                              m_object);
    // The record is taken as the download ends: the download deletes itself right after.
    connect(download, &Operation::finished, this, [this, download] { m_downloadEvent = download->event(); },
            Qt::DirectConnection);
    // Queued, so it runs after the direct connection above has copied the record. The download may
    // be gone by then, which is why the slot reads m_downloadEvent and not the sender.
    connect(download, &Operation::finished, this, &CloudToCloudOperation::onOperationFinished, Qt::QueuedConnection);
    connect(download, &Operation::successCloudOperation, this, &Operation::successCloudOperation,
            Qt::QueuedConnection);
    // With the download as context object the connection disappears together with it, so the
    // captured pointer is not used after its deletion.
    connect(this, &Operation::stop, download, [download] { download->onCancelOperation(download->globalId()); });
    download->startOperation();
    return true;
}

void CloudToCloudOperation::onOperationFinished()
{
    const QString status = m_downloadEvent.value(EventRecord::Status).toString();
    const QFileInfo info(m_temporaryPath);
    // A warning still lets the copy go on, but the file has to exist whatever the status says.
    // Code and message are taken over from the download's record.
    if (!info.exists() || (status != EventRecord::StatusSuccess && status != EventRecord::StatusWarning)) {
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, m_downloadEvent.value(EventRecord::Message).toString());
        m_event.insert(EventRecord::Code, m_downloadEvent.value(EventRecord::Code));
        end();
        return;
    }
    // The path below the temporary root is kept in the target. With the root "/tmp/work",
    // "/tmp/work/docs/a.txt" and the target folder "backup/" give "backup/docs/a.txt". No
    // separator is added, so the target folder has to end with a slash. A path outside the root
    // loses its "../" parts.
    const QString root = AppPaths().temporaryFilesPath();
    const QString relative = QDir(root).relativeFilePath(m_temporaryPath).remove(QStringLiteral("../"));
    m_targetKey = m_targetFolder + relative;
    // relativeFilePath() gives no trailing slash, and the key of a folder needs one.
    if (info.isDir())
        m_targetKey += QLatin1Char('/');
    // Held as a member because the upload gets the bare pointer and runs on after this function
    // returns. For a folder the file is never opened.
    m_file = QSharedPointer<QFile>::create(m_temporaryPath);
    NRQ::Cloud::OperationManager& engine = NRQ::Cloud::OperationManager::instance();
    if (info.isDir())
        m_upload = engine.uploadEmptyFolder(m_targetSettings, m_targetKey);
    else if (m_file->open(QIODevice::ReadOnly))
        m_upload = engine.uploadAuto(m_targetSettings, m_targetKey, QVariantMap(), m_file.data());
    // Null has two causes: the engine gave no operation, or the file could not be opened. An open
    // file or a folder points to the first; otherwise the file's own error text is reported.
    if (!m_upload) {
        NrqDebug("SKV").error() << "Error on create upload operation, path:" << m_temporaryPath;
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, m_file->isOpen() || info.isDir() ? QStringLiteral("Upload refused")
                                                                             : m_file->errorString());
        end();
        return;
    }
    connect(m_upload.data(), &NRQ::Cloud::IOperation::finished, this, &CloudToCloudOperation::onUploadFinished,
            Qt::QueuedConnection);
    m_upload->exec();
}

void CloudToCloudOperation::onUploadFinished()
{
    // m_upload is a shared pointer, so its state can still be read after remove().
    m_upload->remove();
    if (!m_upload->isComplite() || m_upload->isError()) {
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, m_upload->errorMessage());
        m_event.insert(EventRecord::Code, m_upload->errorCode());
    } else {
        m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
        m_event.insert(EventRecord::Message, QString());
    }
    end();
}

void CloudToCloudOperation::end()
{
    // Keeps the cleanup and the finished signal to one time per copy.
    if (m_ended)
        return;
    m_ended = true;
    // The local copy was only the way across.
    if (m_file)
        m_file->close();
    // Runs after failures too, so a partly downloaded file goes as well; when nothing was written
    // there is nothing to remove. rmdir() takes only an empty folder, so one that holds other
    // files stays.
    const QFileInfo info(m_temporaryPath);
    if (info.isDir())
        QDir().rmdir(m_temporaryPath);
    else if (info.exists())
        QFile::remove(m_temporaryPath);
    emit finished(m_id);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
