#pragma once

#include "Foundation/Utility/monotonicclock.h"
#include "Operation/ioperation.h"

#include <QByteArray>
#include <QMutex>

#include <memory>

class QIODevice;

namespace NRQ {
namespace Cloud {

namespace Utility {
class ProgressReporter;
}

namespace Operation {

/// Copies everything one device delivers into another in the background, chunk by
/// chunk, reporting the bytes under its id. It sends no job: the copy runs on the
/// task thread that took it, in slices of bounded time, and gives way at once to the
/// engine's stop. Neither device is owned, closed or truncated.
class StreamTransformation : public IOperation
{
    Q_OBJECT

public:
    /// The most bytes held at a time, whatever chunk size is asked for.
    static constexpr quint64 MaxChunkSize = 64 * 1024 * 1024;
    /// How long one turn of the task thread copies before it looks at its channels.
    static constexpr int SliceMs = 1000;

    /// chunkSize at least 1; larger than MaxChunkSize reads MaxChunkSize at a time.
    StreamTransformation(QIODevice* input, QIODevice* output, quint64 chunkSize, QObject* parent);
    ~StreamTransformation() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;

    /// The clock the slices are measured on; empty restores the steady clock.
    void setClock(Utility::MonotonicClock::Now clock);

private:
    enum Stage : int {
        NotStarted = 0,
        Copying = 1,
        Failed = 2,
        Finished = 3,
    };

    QJsonDocument execJob();
    /// One slice of the copy; true when the input has ended or the copy failed.
    bool copySlice();
    /// Moves one chunk; false (with the message) when a device failed.
    bool copyChunk(bool* ended, QString* message);
    void failWith(int code, const QString& message);

    QIODevice* const m_input;
    QIODevice* const m_output;
    const quint64 m_chunkSize;
    QMutex m_mutex;
    Stage m_stage = NotStarted;
    std::unique_ptr<Utility::ProgressReporter> m_progress;
    Utility::MonotonicClock::Now m_clock;
    // One chunk, allocated once for the whole copy.
    QByteArray m_chunk;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
