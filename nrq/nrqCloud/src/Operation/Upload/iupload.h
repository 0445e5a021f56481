#pragma once

#include "Operation/ioperation.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Base of every upload: the object key, the caller's source (read in the engine's
/// task thread, so the caller leaves it alone until finished()), the metadata, the
/// bytes uploaded and the provider's answer.
class IUpload : public IOperation
{
    Q_OBJECT

public:
    IUpload(const QString& type, const QVariantMap& cloudConfig, const QString& cloudPath,
            const QVariantMap& meta, QIODevice* device, QObject* parent);
    ~IUpload() override;

    /// Bytes uploaded; complete once finished() has come.
    qint64 size() const;
    /// The provider's answer of the finished upload; empty before.
    QJsonObject info() const;
    QString cloudPath() const;
    /// A part buffer filled before the operation started, to be sent as it is.
    void setStartPartId(const QUuid& id);

    /// Stops the upload at once, from any thread: no job is made after it, the bodies of
    /// its requests in flight are ended (their transfers aborted, never tried again), and
    /// it ends failed with ErrorCode::Terminated. A completion already sent is left to its
    /// answer, which then decides the end: the provider may hold the object already.
    /// This one only ends the bodies on the wire; their answers end the upload.
    virtual void cancel();
    /// Called by the worker thread that is about to send this upload's begin request (which
    /// may have waited in the engine's queue since its job was made): why it must not go
    /// out, or empty. This one has no begin and lets it go.
    virtual QString beforeBeginSent();
    /// Called by the worker thread that is about to run one of this upload's jobs (which may
    /// have waited in the engine's queue since it was made): false when it must not run, as
    /// the upload was cancelled meanwhile. This one lets every job run.
    virtual bool jobGoingOut(const QJsonObject& job);
    /// Whether cancel() was called.
    bool isCancelled() const;
    /// The text of a cancelled upload's end.
    static QString cancelledText();
    /// Set by the automatic upload on its children before either runs.
    void setTransferId(const QUuid& id);

protected:
    /// The id its requests report progress under (the job documents' "id"): its own, or
    /// the automatic upload's for one of its children.
    QUuid transferId() const;
    /// Marks the upload cancelled and ends its requests' bodies; true the first time.
    bool markCancelled();

    /// Guards the subclasses' stages and results for all of makeJob and resultJob.
    QMutex m_mutex;
    const QString m_cloudPath;
    QIODevice* const m_device;
    std::atomic<qint64> m_size{0};
    const QVariantMap m_meta;
    QJsonObject m_info;
    QUuid m_startPartId;

private:
    QUuid m_transferId;
    std::atomic<bool> m_cancelled{false};
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
