#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace NRQ {
namespace Cloud {

/// Reads a caller's source the way the engine's buffers need it: up to a count,
/// across short reads of stream filters and pipes, telling an end from a failure.
class SourceReader
{
public:
    struct Result
    {
        QByteArray data;
        /// The source reported an error (its text in error); data holds what came before.
        bool failed = false;
        QString error;
        /// The source has nothing more to give.
        bool ended = false;
    };

    /// How long a sequential source may go without data before the read gives up.
    static constexpr int StallTimeoutMs = 30000;

    /// Up to max bytes from the source's current position.
    static Result read(QIODevice& source, qint64 max);

    /// Bytes the source still holds, or -1 when it cannot tell (a sequential
    /// device, or one that reports no size).
    static qint64 remaining(const QIODevice& source);
};

} // namespace Cloud
} // namespace NRQ
