/*
 * Wraps a shared source device and answers position, size and end from it, while QIODevice's own
 * position is kept in step through followSeek(). Seeking needs an open source, which open()
 * provides. Closing or destroying the stream closes the source too, even for others that share it.
 */
#include "Stream/istream.h"

namespace NRQ {
namespace Stream {

IStream::IStream(QSharedPointer<QIODevice> source, QObject* parent)
    : QIODevice(parent)
    , m_source(std::move(source))
{
}

IStream::~IStream()
{
    IStream::close();
}

bool IStream::isUnbuffered() const
{
    return true;
}

bool IStream::isSequential() const
{
    return m_source ? m_source->isSequential() : false;
}

bool IStream::open(OpenMode mode)
{
    // Read-ahead would run the source, and so pos(), past what the caller has received.
    if (isUnbuffered())
        mode |= QIODevice::Unbuffered;
    if (!m_source)
        return false;
    // An already open source keeps its mode and its position.
    if (!m_source->isOpen() && !m_source->open(mode))
        return false;
    return QIODevice::open(mode);
}

void IStream::close()
{
    if (m_source && m_source->isOpen())
        m_source->close();
    setOpenMode(QIODevice::NotOpen);
}

qint64 IStream::pos() const
{
    return m_source && m_source->isOpen() ? m_source->pos() : 0;
}

qint64 IStream::size() const
{
    return m_source && m_source->isOpen() ? m_source->size() : 0;
}

bool IStream::seek(qint64 pos)
{
    if (!m_source || !m_source->isOpen() || !m_source->seek(pos))
        return false;
    followSeek(pos);
    return true;
}

bool IStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    return m_source && m_source->isOpen() ? m_source->atEnd() : false;
}

bool IStream::reset()
{
    if (!m_source || !m_source->isOpen() || !m_source->reset())
        return false;
    followSeek(0);
    return true;
}

bool IStream::canReadLine() const
{
    return false;
}

const QSharedPointer<QIODevice>& IStream::source() const
{
    return m_source;
}

void IStream::followSeek(qint64 pos)
{
    // The qualified call stays in QIODevice, since the virtual seek() would move the source again;
    // sequential devices refuse it.
    if (isOpen() && !isSequential())
        QIODevice::seek(pos);
}

bool IStream::holdsPeekedBytes() const
{
    // Only a sequential device keeps peeked bytes in its buffer; for it
    // QIODevice::bytesAvailable() is exactly that buffer.
    return isOpen() && isSequential() && QIODevice::bytesAvailable() > 0;
}

} // namespace Stream
} // namespace NRQ
