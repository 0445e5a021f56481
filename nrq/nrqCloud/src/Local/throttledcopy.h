#pragma once

#include "Local/copypacing.h"

#include <QString>
#include <QUuid>

class QCryptographicHash;
class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class ProgressSender;

/// The copy of an upload from its source device into a file: steps granted by the
/// process-wide file-system budget of the bandwidth limiter, progress after every step, and
/// waits (for budget or for a one-way source) that a stop, or the cancel of the transfer
/// (TransferStops), ends within a fraction of a second.
class ThrottledCopy
{
public:
    /// The step without a limit; large, so a mebibyte costs one limiter call and two
    /// progress messages.
    static constexpr qint64 LargestStep = 1024 * 1024;
    /// The step under the smallest limits.
    static constexpr qint64 SmallestStep = 1024;
    /// How long a one-way source may stay silent before the copy gives up on it.
    static constexpr int SourceWaitMs = 30000;

    enum class Result {
        Done,
        // The source failed or ended before the size; the text says which.
        SourceFailed,
        // The file took no more bytes.
        WriteFailed
    };

    explicit ThrottledCopy(const QUuid& transfer, const CopyPacing& pacing = CopyPacing());

    /// The step for a file-system limit in bytes a second (0: none): about a tenth of the
    /// limit, so a limited copy still moves in several steps a second.
    static qint64 stepFor(qint64 limit);

    /// Copies size bytes from the source's current position into fd at offset; the MD5 of
    /// the bytes goes into hash when one is given. A plain file as source (and no hash) is
    /// copied inside the kernel. Throws Exception::Terminated when stopped or cancelled.
    /// A copy that does not end Done takes back the progress it reported.
    Result copy(QIODevice& source, int fd, qint64 offset, qint64 size, QCryptographicHash* hash,
                QString& error);

private:
    Result copyReporting(ProgressSender& progress, QIODevice& source, int fd, qint64 offset, qint64 size,
                         QCryptographicHash* hash, QString& error);
    /// False when the kernel refuses the two files before a byte moved.
    bool copyFromFile(ProgressSender& progress, QIODevice& source, int in, int fd, qint64 offset, qint64 size,
                      Result& result, QString& error);
    /// Throws Exception::Terminated once transfers were stopped or this one was cancelled.
    void checkStop() const;
    qint64 grant(qint64 wanted) const;
    qint64 readSome(QIODevice& source, char* buffer, qint64 wanted) const;

    QUuid m_transfer;
    CopyPacing m_pacing;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
