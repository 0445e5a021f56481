#pragma once

#include "Core/Operation/operation.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <atomic>

class QIODevice;
class QTimer;

namespace NRQ {
namespace Cloud {
namespace Operation {
class UploadMultipart;
} // namespace Operation
} // namespace Cloud
} // namespace NRQ

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Puts one local file, or one folder as an empty folder object, into a container of a
/// cloud account through the cloud engine (one request or multipart, the engine
/// decides), or continues an interrupted multipart upload. Reports progress, fills its
/// event record (with resume data when a multipart upload is cancelled), deletes the
/// source of a move once the upload succeeded, and sends the record when destroyed.
class UploadFileOperation : public Operation
{
    Q_OBJECT

public:
    /// cloudPath: the container name, "/" and the object's path inside it, which ends with "/"
    /// for an empty folder (the file's kind as planned); kind 1 is a move.
    UploadFileOperation(const QVariantMap& settings, const QUuid& id, const QString& cloudPath, const QFileInfo& file,
                        int kind, const QString& rootPath, QObject* parent = nullptr);
    ~UploadFileOperation() override;

    /// Continues this provider upload instead of starting an automatic one.
    void setUploadInfo(const QByteArray& uploadId);
    /// Bytes the interrupted upload had already transferred.
    void setUploadSize(quint64 bytes);
    /// "Source" and "StorageName" carried over from an interrupted upload's record.
    void setSource(const QString& source);
    void setStorageName(const QString& name);
    bool isUploaded() const;
    /// Test seam: the clock that dates the records written before a begin runs this many
    /// seconds off the system's (0 unless set).
    static void setIntentClockOffset(qint64 seconds);

    bool startOperation() override;
    /// Opens the source file: the device, or null and the error text.
    QPair<QSharedPointer<QIODevice>, QString> openSource();

protected slots:
    void onOperationFinished() override;

private:
    void fail(const QString& message, int code);
    /// The history text of a failure: names the file, and the code where the text says nothing.
    QString failureText(const QString& message, int code) const;
    void recordResumeData(const QByteArray& uploadId);
    /// Whether the upload went in parts: one begun at the provider, or one continued.
    bool wentMultipart() const;
    /// Tells in the record that nothing keeps the upload for a continue after a crash.
    void noteUnkept();
    /// The record of a cancel that came before the engine ran the job.
    void recordCancelBeforeJob();
    /// The container and the key, as the resume data names them.
    QString recordedCloudPath() const;
    /// The event record as it would read after a cancel now, without the upload id.
    QJsonObject resumeBase() const;
    /// Keeps the resume record written ahead while the multipart upload runs.
    void startWriteAhead();
    void writeAheadProgress();
    /// Ends the records written ahead; the resume record of the upload to abort, kept for
    /// its abort, or empty.
    QJsonObject endWriteAhead(bool abortUpload);
    void completeMove();
    void addSourceVolume();

    QSharedPointer<QIODevice> m_sourceDevice;
    QList<QSharedPointer<QIODevice>> m_devices;
    int m_kind = 0;
    bool m_uploaded = false;
    bool m_ended = false;
    // The configuration holds the container and the cloud path is the key.
    bool m_configured = false;
    quint64 m_uploadSize = 0;
    QString m_rootPath;
    QString m_sourceText;
    QString m_storageNameText;
    QFileInfo m_file;
    // Only the empty folders of a selection have keys that end with "/".
    bool m_folder = false;
    QByteArray m_uploadId;
    QSharedPointer<NRQ::Cloud::Operation::UploadMultipart> m_multipart;
    QTimer* m_writeAheadTimer = nullptr;
    QJsonObject m_resumeBase;
    qint64 m_writtenSize = -1;
    // Set in the engine's thread once a resume record of this upload was written.
    QSharedPointer<std::atomic<bool>> m_wroteAhead = QSharedPointer<std::atomic<bool>>::create(false);
    // The intent written in the engine's thread before the begin; empty until then.
    struct Intent
    {
        QMutex mutex;
        QJsonObject record;
    };
    QSharedPointer<Intent> m_intent = QSharedPointer<Intent>::create();
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
