/*
 * Queues bytes in one array where m_offset marks the first one still pending. take() advances it,
 * and both ways of adding bytes compact first. With 10 bytes held, take() of 4 leaves 6; appending
 * 3 then drops the consumed 4 and stores 9.
 */
#include "Stream/pendingbytes.h"

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Stream {

qint64 PendingBytes::size() const
{
    return m_bytes.size() - m_offset;
}

bool PendingBytes::isEmpty() const
{
    return size() == 0;
}

void PendingBytes::compact()
{
    if (m_offset > 0) {
        m_bytes.remove(0, m_offset);
        m_offset = 0;
    }
}

void PendingBytes::append(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    compact();
    m_bytes.append(data, static_cast<int>(size));
}

void PendingBytes::append(const QByteArray& data)
{
    append(data.constData(), data.size());
}

char* PendingBytes::reserveTail(qint64 size)
{
    compact();
    const int at = m_bytes.size();
    m_bytes.resize(at + static_cast<int>(size));
    // This pointer lasts only until the array is next changed.
    return m_bytes.data() + at;
}

void PendingBytes::shrink(qint64 unused)
{
    // Capped at the pending bytes, so the consumed front is never cut.
    m_bytes.chop(static_cast<int>(std::min<qint64>(unused, size())));
}

qint64 PendingBytes::take(char* data, qint64 maxSize)
{
    // A negative maxSize takes nothing.
    const qint64 count = std::min(std::max<qint64>(maxSize, 0), size());
    std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(count));
    m_offset += static_cast<int>(count);
    if (m_offset == m_bytes.size())
        clear();
    return count;
}

void PendingBytes::clear()
{
    m_bytes.clear();
    m_offset = 0;
}

} // namespace Stream
} // namespace NRQ
