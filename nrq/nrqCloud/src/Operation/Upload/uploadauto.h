#pragma once

#include "Operation/Upload/iupload.h"

#include <QSharedPointer>

#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// The upload callers normally use: decides once whether the caller's source goes in
/// one request (an UploadOnce) or in parts (an UploadMultipart), by its size, the
/// configuration's "ChunkSize" and what the provider supports, then lets the chosen
/// child build the jobs while it stays the operation the engine and the caller see.
/// A source of unknown size has its first part read before the choice, and that
/// buffer goes to the child, so no byte is read twice.
class UploadAuto : public IUpload
{
    Q_OBJECT

public:
    enum UploadType : int {
        Undecided = 0,
        Single = 1,
        Multipart = 2,
    };

    UploadAuto(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta, QIODevice* device,
               QObject* parent);
    ~UploadAuto() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;
    /// Cancels the chosen child, or ends at once before the choice.
    void cancel() override;
    /// The chosen child's.
    QString beforeBeginSent() override;
    /// The chosen child's.
    bool jobGoingOut(const QJsonObject& job) override;

    /// 0 until the choice, then 1 (one request) or 2 (multipart).
    int uploadType() const;
    /// The children; each is owned by its shared pointers alone. The multipart child
    /// holds the upload id that resumes an interrupted upload.
    QSharedPointer<IUpload> uploadOnceOperation() const;
    QSharedPointer<IUpload> uploadMultipartOperation() const;

public slots:
    /// The chosen child has ended (owner's thread).
    void onFinished();

private:
    enum Stage : int {
        Deciding = 0,
        Forwarding = 2,
    };

    QJsonDocument init();
    QJsonDocument upload();
    /// Chooses and hands the first part to the chosen child; false to try again later.
    bool decide();
    bool decideUnknownSize(quint64 chunkSize);
    void choose(UploadType type, const QUuid& startPartId);
    QSharedPointer<IUpload> chosen() const;
    /// Takes the child's end as its own, once: from the child's state change in the
    /// thread that asked for it, or from its finished() in the owner's thread.
    void finishFromChild(int state, const QString& message);

    Stage m_stage = Deciding;
    std::atomic<int> m_uploadType{Undecided};
    const QSharedPointer<IUpload> m_uploadOnce;
    const QSharedPointer<IUpload> m_uploadMultipart;
    std::atomic<bool> m_childEndTaken{false};
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
