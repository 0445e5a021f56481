#include "Utility/streamcopy.h"

#include "Log/nrqdebug.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace NRQ {
namespace Utility {

namespace {
// How long a sequential source may go without data before the copy gives up.
constexpr int kStallTimeoutMs = 30000;
}

StreamCopy::StreamCopy(qint64 chunkSize)
    : m_chunkSize(chunkSize)
{
}

qint64 StreamCopy::exec(QIODevice& destination, QIODevice& source, qint64 size)
{
    if (!destination.isWritable() || !source.isReadable())
        return -1;
    if (m_chunkSize <= 0) {
        NrqDebug("NRQ").error() << "StreamCopy: invalid chunk size:" << m_chunkSize;
        return -1;
    }

    const qint64 limit = size == 0 ? std::numeric_limits<qint64>::max() : size;
    QByteArray buffer(static_cast<int>(std::min<qint64>(m_chunkSize, std::numeric_limits<int>::max())),
                      Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < limit && !source.atEnd()) {
        const qint64 wanted = std::min<qint64>(buffer.size(), limit - copied);
        const qint64 got = source.read(buffer.data(), wanted);
        if (got < 0) {
            NrqDebug("NRQ").error() << "StreamCopy: error read from source stream:" << source.errorString();
            return -1;
        }
        if (got == 0) {
            // A sequential source may not have its next bytes yet; wait a
            // bounded time instead of spinning, then give up.
            if (source.isSequential() && source.waitForReadyRead(kStallTimeoutMs))
                continue;
            if (source.atEnd())
                break;
            NrqDebug("NRQ").error() << "StreamCopy: no data from source stream";
            return -1;
        }
        if (destination.write(buffer.constData(), got) < got) {
            NrqDebug("NRQ").error() << "StreamCopy: error write to destination stream";
            return -1;
        }
        copied += got;
    }
    return copied;
}

} // namespace Utility
} // namespace NRQ
