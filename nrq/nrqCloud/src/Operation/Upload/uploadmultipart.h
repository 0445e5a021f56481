#pragma once

#include "Operation/Upload/iupload.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Uploads the caller's device to one object in parts of "ChunkSize" bytes: begins an
/// upload at the provider (or resumes the one whose id it is given, sending no part
/// the provider already holds), keeps up to the engine's thread count of parts in
/// flight where the provider takes parallel parts, and completes the object from the
/// parts in order. The provider's upload is never aborted: after a failure the id
/// (multipartUploadInfo) resumes it.
class UploadMultipart : public IUpload
{
    Q_OBJECT

public:
    /// A non-empty uploadId resumes that upload; the caller hands over a device
    /// positioned at the start of the object's data.
    UploadMultipart(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta,
                    QIODevice* device, const QByteArray& uploadId, QObject* parent);
    ~UploadMultipart() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;

    /// The provider's upload id: the one given to resume until the provider's listing
    /// shows it holds nothing of it, else empty until the provider issued one; kept after
    /// the end.
    QByteArray multipartUploadInfo() const;
    /// How many times the begin request was sent (0 before its answer): set before
    /// updateUploadInfo is emitted, and also when the begin failed.
    int beginAttempts() const;
    /// Called by a receiver of beginningUpload or beginGoingOut: the begin is not sent and
    /// the upload fails with this message.
    void refuseBegin(const QString& message);
    /// Emits beginGoingOut; the refusal of a receiver, or empty.
    QString beforeBeginSent() override;

    /// No part and no completion is sent after it; the parts a worker has taken are cut off
    /// and the upload ends once their answers are in, its id kept for a resume (a begin,
    /// listing or completion a worker has taken is let answer, so the id the provider issued
    /// is known). Its jobs still waiting for a worker are not waited for: each is refused when
    /// a worker takes it.
    void cancel() override;
    /// False once cancelled; otherwise notes the job as taken, so that a cancel waits for it.
    bool jobGoingOut(const QJsonObject& job) override;

signals:
    /// A new upload is about to be begun at the provider: emitted in the engine's task thread,
    /// with no lock of the operation held, before the begin request can be sent.
    void beginningUpload();
    /// The begin request announced by beginningUpload is about to be sent: emitted in the
    /// engine's worker thread that sends it, with no lock of the operation held. The begin
    /// may have waited in the engine's queue since it was announced.
    void beginGoingOut();
    /// The provider issued a new upload id; emitted in the engine's task thread, with
    /// no lock held.
    void updateUploadInfo(const QByteArray& uploadId);

private:
    enum Stage : int {
        Start = 0,
        Beginning = 1,
        Listing = 2,
        Parts = 3,
        Ending = 4,
        EndSent = 5,
        Over = 6,
    };

    /// A part buffer out with its job, freed when the answer comes or the operation goes.
    struct Part
    {
        QString kind;
        QUuid bufferId;
        qint64 bytes = 0;
    };

    QJsonDocument makeJobPrivate();
    QJsonDocument beginMultipart();
    QJsonDocument listParts();
    QJsonDocument nextPart();
    QJsonDocument endMultipart();
    /// Returns the new upload id to announce, or empty.
    QByteArray beginResult(const QJsonObject& result);
    void listingResult(const QJsonObject& result);
    void partResult(const QJsonObject& result);
    void endResult(const QJsonObject& result);

    /// Fails the upload when its source is closed, or known empty before it begins.
    bool sourceUsable();
    QJsonObject job(const QString& type) const;
    /// The next part from the source (or the part handed over); false when none is made now.
    bool takePart(Part* part);
    bool hasRoomForPart() const;
    void failWith(int code, const QString& message);
    /// Ends a cancelled upload once no job of it that a worker took is unanswered.
    void endIfCancelled();
    /// Sets the upload id as "UploadInfo" of the jobs' and of the operation's configuration,
    /// or removes it from both when empty.
    void setResumeId(const QString& uploadId);
    static void freeBuffer(const QString& kind, const QUuid& id);

    // The configuration the jobs carry: "UploadInfo" follows the upload.
    QVariantMap m_jobConfig;
    // Guards only the upload id and the begin's outcome, so that reading it never waits for a part being read.
    mutable QMutex m_infoMutex;
    const quint64 m_chunkSize;
    const bool m_parallelParts;
    Stage m_stage = Start;
    QByteArray m_uploadInfo;
    int m_beginAttempts = 0;
    QString m_beginRefusal;
    quint64 m_partCount = 0;
    bool m_partFailed = false;
    // The source has given its last byte.
    bool m_sourceEnded = false;
    QMap<quint64, QByteArray> m_partEtags;
    QMap<quint64, QJsonObject> m_storedParts;
    QMap<quint64, Part> m_inFlight;
    // What the workers have taken of the jobs made, and whether the upload was cancelled
    // before or after: a worker asks without waiting for a part being read under m_mutex.
    mutable QMutex m_wireMutex;
    QSet<quint64> m_partsTaken;
    // The begin, listing or completion.
    bool m_requestTaken = false;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
