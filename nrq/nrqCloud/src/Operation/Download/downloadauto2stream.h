#pragma once

#include "Foundation/Utility/monotonicclock.h"
#include "Operation/ioperation.h"

#include <QMutex>
#include <QString>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Downloads an object, or the size bytes from position, into the caller's device
/// (written on worker threads from its current position; the caller leaves it alone
/// until finished()). Bytes written are measured on the device; a failed or short
/// transfer is resumed from the first missing byte after a pause that grows with
/// each retry, up to the configured retry count. Failures a retry cannot cure (and
/// the user's cancel) end it at once. Given a version, every job reads that version
/// only: an object that changed ends it with ErrorCode::ObjectChanged. Without one, a
/// resume reads the version the interrupted answer named.
class DownloadAuto2Stream : public IOperation
{
    Q_OBJECT

public:
    /// ranged: the bytes position .. position + size - 1 (size at least 1); otherwise
    /// the whole object, size 0 when it is not known.
    DownloadAuto2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, QIODevice* device,
                        quint64 position, quint64 size, bool ranged, QObject* parent);
    ~DownloadAuto2Stream() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;

    /// The object's metadata from the last successful job; read after finished().
    const QVariantMap& metaData() const;

    /// The clock the pauses are measured on; empty restores the steady clock.
    void setClock(Utility::MonotonicClock::Now clock);
    /// The stored version every job reads (Api::ObjectVersion); set before exec().
    void setObjectVersion(const QString& version);
    /// A resume read the rest without knowing the version of the bytes before it (no
    /// version given, none named by the storage): they may be of two objects.
    bool resumedWithoutVersion() const;

    /// Error codes that no retry cures.
    static bool isFinalCode(int code);

private:
    enum Stage : int {
        NotBuilt = 0,
        Sent = 1,
        RetryDue = 2,
        Over = 3,
    };

    QJsonDocument execJob();
    QJsonDocument retryJob();
    void execResult(const QJsonObject& result);
    /// The job for the bytes from first on; remaining 0 asks for everything up to the end.
    QJsonDocument rangeJob(quint64 first, quint64 remaining);
    QJsonDocument wholeJob();
    void scheduleRetry();
    /// Before a retry of a job that wrote bytes without a version given: the rest reads the
    /// version the answer named.
    void keepToOneVersion(const QString& told);
    void failWith(const QJsonObject& result, const QString& reason);
    void finishAt(int code, const QString& message, const QString& reason);
    quint64 written() const;
    /// The byte count to reach: size, else the object's length once a job reported it.
    quint64 expected() const;

    const QString m_cloudPath;
    QIODevice* const m_device;
    const quint64 m_position;
    const quint64 m_size;
    const qint64 m_startPosition;
    const bool m_ranged;
    QMutex m_mutex;
    QVariantMap m_metaData;
    Stage m_stage = NotBuilt;
    unsigned int m_retries = 0;
    QUuid m_streamId;
    QString m_version;
    bool m_resumedWithoutVersion = false;
    // Object length from a successful job; 0 while unknown.
    quint64 m_objectLength = 0;
    qint64 m_retryAt = 0;
    Utility::MonotonicClock::Now m_clock;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
