/*
 * Maps a stream position to the source offset m_range.begin plus that position, and relies on the
 * source standing there between reads. open() and seek() place it; readData() only advances both
 * together. Moving the shared source from outside would therefore shift the data delivered.
 */
#include "Stream/rangestream.h"

namespace NRQ {
namespace Stream {

RangeStream::RangeStream(QSharedPointer<QIODevice> source, const Extensions::Range<qint64>& range,
                         QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_range(range)
{
}

RangeStream::~RangeStream() = default;

bool RangeStream::open(OpenMode mode)
{
    if (!IStreamRead::open(mode))
        return false;
    // With begin 100 and m_position 20 the source goes to 120 and QIODevice's own position to 20.
    const qint64 start = m_range.begin + m_position;
    bool placed = true;
    // A sequential source cannot be moved, so only offset 0 is accepted.
    if (source()->isSequential())
        placed = start == 0;
    else if (start != 0 || source()->pos() != 0)
        placed = source()->seek(start);
    if (!placed)
        setOpenMode(QIODevice::NotOpen);
    else
        followSeek(m_position);
    return placed;
}

qint64 RangeStream::pos() const
{
    return m_position;
}

qint64 RangeStream::size() const
{
    return m_range.end - m_range.begin;
}

bool RangeStream::seek(qint64 pos)
{
    // For a range of 10 to 20 with both ends included, pos 10 is accepted as the end, while 11 and
    // -1 are refused.
    if (!source() || source()->isSequential() || !m_range.contains(m_range.begin + pos))
        return false;
    if (!source()->isOpen() || !source()->seek(m_range.begin + pos))
        return false;
    m_position = pos;
    followSeek(pos);
    return true;
}

bool RangeStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    // A source shorter than the window ends the window too.
    return m_position >= size() || (source() && source()->isOpen() && source()->atEnd());
}

bool RangeStream::reset()
{
    return seek(0);
}

qint64 RangeStream::readData(char* data, qint64 maxlen)
{
    // At position 8 of a 10-byte window, a request for 5 reads 2.
    const qint64 count = std::min(maxlen, size() - m_position);
    if (count <= 0)
        return 0;
    const qint64 got = source()->read(data, count);
    if (got < 0) {
        setErrorString(source()->errorString());
        return -1;
    }
    m_position += got;
    return got;
}

} // namespace Stream
} // namespace NRQ
