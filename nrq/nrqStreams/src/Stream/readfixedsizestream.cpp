/*
 * Serves up to m_size bytes counted from m_startOffset, and ends early if the source does. Reads
 * take the source as it stands and move m_position along, while seeks go to m_startOffset plus the
 * wanted position. With a start of 28, seek(10) puts the source at 38.
 */
#include "Stream/readfixedsizestream.h"

#include "Stream/unsupportedoperation.h"

namespace NRQ {
namespace Stream {

ReadFixedSizeStream::ReadFixedSizeStream(QSharedPointer<QIODevice> source, qint64 size, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_size(size)
{
    // The this-> is needed: the bare name is the parameter, already moved from.
    if (this->source())
        m_startOffset = this->source()->pos();
}

ReadFixedSizeStream::~ReadFixedSizeStream() = default;

bool ReadFixedSizeStream::open(OpenMode mode)
{
    if (!(mode & QIODevice::ReadOnly))
        Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
    const QSharedPointer<QIODevice>& from = source();
    if (!from)
        return false;
    if (from->isOpen()) {
        if (!(from->openMode() & QIODevice::ReadOnly))
            return false;
    } else if (!from->open(mode)) {
        return false;
    }
    // Taken again after opening, because the source may have moved since construction.
    m_startOffset = from->pos();
    // Unbuffered: read-ahead would move position past what the caller has.
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

qint64 ReadFixedSizeStream::pos() const
{
    return m_position;
}

qint64 ReadFixedSizeStream::size() const
{
    return m_size;
}

bool ReadFixedSizeStream::seek(qint64 pos)
{
    // A pos equal to m_size is allowed and means the end; with a sequential source this fails, and
    // reset() with it.
    if (!source() || source()->isSequential() || pos < 0 || pos > m_size)
        return false;
    if (!source()->isOpen() || !source()->seek(m_startOffset + pos))
        return false;
    m_position = pos;
    followSeek(pos);
    return true;
}

bool ReadFixedSizeStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    return m_position >= m_size || (source() && source()->isOpen() && source()->atEnd());
}

bool ReadFixedSizeStream::reset()
{
    return seek(0);
}

qint64 ReadFixedSizeStream::readData(char* data, qint64 maxlen)
{
    // With 4 of 100 bytes left, a request for 10 reads at most 4, and once they are taken the next
    // gives 0.
    const qint64 count = std::min(maxlen, m_size - m_position);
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
