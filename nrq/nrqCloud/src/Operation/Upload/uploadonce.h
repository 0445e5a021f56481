#pragma once

#include "Operation/Upload/iupload.h"

#include <QMutex>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Uploads everything the caller's device delivers with one provider request. The
/// content waits in one part buffer: memory when it is smaller than the engine's
/// memory budget, else a private temporary file.
class UploadOnce : public IUpload
{
    Q_OBJECT

public:
    /// Bytes of a source of unknown size read into memory before it goes to a file.
    static constexpr qint64 UnknownSizeProbe = 16 * 1024 * 1024;

    UploadOnce(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta,
               QIODevice* device, QObject* parent);
    ~UploadOnce() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;
    /// Before a worker took its request: ends at once, nothing sent. With its request out:
    /// the body is cut off unless it was sent whole, and the answer decides.
    void cancel() override;
    bool jobGoingOut(const QJsonObject& job) override;

private:
    enum Stage : int {
        NotBuilt = 0,
        Sent = 1,
        Handled = 2,
    };

    /// Outcome of one try to fill the part buffer.
    enum class Fill {
        Ready,
        Wait,
        Failed,
    };

    QJsonDocument execJob();
    void execResult(const QJsonObject& result);

    Fill fillBuffer();
    Fill fillKnownSize(qint64 size);
    Fill fillUnknownSize();
    Fill failFill(int code, const QString& message);
    /// Gives the part buffer back; the job's answer has come or never will.
    void freeBuffer();

    Stage m_stage = NotBuilt;
    // A worker takes the request either before the cancel, and is waited for, or after it,
    // and refuses it.
    QMutex m_wireMutex;
    bool m_requestTaken = false;
    QUuid m_bufferId;
    QString m_bufferKind;
    // First bytes of a source of unknown size, waiting in memory for a file slot.
    QUuid m_headId;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
