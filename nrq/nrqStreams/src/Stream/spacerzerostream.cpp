#include "Stream/spacerzerostream.h"

#include "Stream/unsupportedoperation.h"

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Stream {

SpacerZeroStream::SpacerZeroStream(qint64 size, QObject* parent)
    : QIODevice(parent)
    , m_size(std::max<qint64>(size, 0))
{
}

SpacerZeroStream::~SpacerZeroStream() = default;

bool SpacerZeroStream::isSequential() const
{
    return false;
}

bool SpacerZeroStream::open(OpenMode mode)
{
    if (!(mode & QIODevice::ReadOnly))
        Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

void SpacerZeroStream::close()
{
    QIODevice::close();
}

qint64 SpacerZeroStream::pos() const
{
    return m_position;
}

qint64 SpacerZeroStream::size() const
{
    return m_size;
}

bool SpacerZeroStream::seek(qint64 pos)
{
    if (pos < 0 || pos > m_size)
        return false;
    m_position = pos;
    // Keeps QIODevice's own position (readAll, bytesAvailable) in step.
    if (isOpen())
        QIODevice::seek(pos);
    return true;
}

bool SpacerZeroStream::atEnd() const
{
    return m_position >= m_size;
}

bool SpacerZeroStream::reset()
{
    return seek(0);
}

bool SpacerZeroStream::canReadLine() const
{
    return false;
}

qint64 SpacerZeroStream::readData(char* data, qint64 maxlen)
{
    const qint64 count = std::max<qint64>(0, std::min(maxlen, m_size - m_position));
    std::memset(data, 0, static_cast<size_t>(count));
    m_position += count;
    return count;
}

qint64 SpacerZeroStream::writeData(const char*, qint64)
{
    Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
}

} // namespace Stream
} // namespace NRQ
