#pragma once

#include <QtGlobal>

class QIODevice;

namespace NRQ {
namespace Utility {

/// Copies bytes from one device to another in chunks of a fixed size.
class StreamCopy
{
public:
    explicit StreamCopy(qint64 chunkSize);

    // Copies up to size bytes (0: until the source ends). Returns the number
    // of bytes copied, or -1 when a device is not open for its direction, the
    // source fails or stalls, or the destination takes fewer bytes than given.
    qint64 exec(QIODevice& destination, QIODevice& source, qint64 size);

private:
    qint64 m_chunkSize;
};

} // namespace Utility
} // namespace NRQ
