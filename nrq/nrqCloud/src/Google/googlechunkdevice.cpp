/*
 * Presents a byte prefix and a window of another device as one continuous read-only stream.
 * QIODevice keeps the position, and each read turns it into an offset in the prefix or in the
 * source. The source is shared and its position moves with the reads, so it must be open and
 * seekable.
 */
#include "Google/googlechunkdevice.h"

#include <cstring>

namespace NRQ {
namespace Cloud {
namespace Api {

GoogleChunkDevice::GoogleChunkDevice(const QByteArray& prefix, QSharedPointer<QIODevice> source, qint64 sourceStart,
                                     qint64 count)
    : m_prefix(prefix)
    , m_source(std::move(source))
    , m_sourceStart(sourceStart)
    , m_count(count)
{
    QIODevice::open(QIODevice::ReadOnly);
}

GoogleChunkDevice::~GoogleChunkDevice() = default;

bool GoogleChunkDevice::isSequential() const
{
    return false;
}

qint64 GoogleChunkDevice::size() const
{
    return m_prefix.size() + m_count;
}

qint64 GoogleChunkDevice::readData(char* data, qint64 maxSize)
{
    const qint64 position = pos();
    if (position >= size() || maxSize <= 0)
        return 0;
    // A read never crosses the seam: it stops at the end of the prefix and the next one starts in
    // the source.
    if (position < m_prefix.size()) {
        const qint64 n = qMin<qint64>(maxSize, m_prefix.size() - position);
        std::memcpy(data, m_prefix.constData() + position, static_cast<size_t>(n));
        return n;
    }
    // With a 100-byte prefix, sourceStart 5000 and count 1000, position 130 is 30 bytes into the
    // window: the source is read from 5030, for at most 970 bytes.
    const qint64 inWindow = position - m_prefix.size();
    const qint64 wanted = m_sourceStart + inWindow;
    // The source is positioned lazily: a seek of this device only moves its own position.
    if (m_source->pos() != wanted && !m_source->seek(wanted))
        return -1;
    const qint64 n = m_source->read(data, qMin(maxSize, m_count - inWindow));
    return n < 0 ? -1 : n;
}

qint64 GoogleChunkDevice::writeData(const char*, qint64)
{
    return -1;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
