/*
 * Passes reads, seeks and queries through to a wrapped device and keeps a running count of the
 * bytes that readData delivers. The view opens unbuffered, so QIODevice reads nothing ahead and
 * the count follows what the consumer really took. Queries for position, size and pending bytes
 * answer 0 when the source is null or closed.
 */
#include "Operation/Buffers/fakestream.h"

#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {

namespace {

void refuse(const char* function)
{
    NrqDebug("NRC").warning() << function << "stream don't support this operation";
}

} // namespace

FakeStream::FakeStream(QIODevice* source, QObject* parent)
    : QIODevice(parent)
    , m_source(source)
{
    // Takes over the mode of a source that is already open, so the view can be read without a call
    // to open().
    if (m_source)
        setOpenMode(m_source->openMode() | QIODevice::Unbuffered);
}

FakeStream::~FakeStream()
{
    close();
}

bool FakeStream::sourceOpen() const
{
    return m_source && m_source->isOpen();
}

bool FakeStream::isSequential() const
{
    return false;
}

bool FakeStream::open(OpenMode mode)
{
    if (!(mode & QIODevice::ReadOnly)) {
        refuse(Q_FUNC_INFO);
        return false;
    }
    if (!m_source)
        return false;
    const OpenMode effective = mode | QIODevice::Unbuffered;
    // A source that is already open keeps its own mode; a closed one is opened here with the
    // view's mode.
    if (!m_source->isOpen()) {
        m_source->close();
        if (!m_source->open(effective))
            return false;
    }
    return QIODevice::open(effective);
}

void FakeStream::close()
{
    if (sourceOpen())
        m_source->close();
    setOpenMode(QIODevice::NotOpen);
}

qint64 FakeStream::pos() const
{
    return sourceOpen() ? m_source->pos() : 0;
}

qint64 FakeStream::size() const
{
    return sourceOpen() ? m_source->size() : 0;
}

bool FakeStream::seek(qint64 position)
{
    if (!sourceOpen())
        return false;
    // The count continues from the target: seek(100) followed by reads of 50 bytes gives 150.
    m_calculatedSize = position;
    return m_source->seek(position);
}

bool FakeStream::atEnd() const
{
    return sourceOpen() ? m_source->atEnd() : false;
}

bool FakeStream::reset()
{
    if (!sourceOpen())
        return false;
    m_calculatedSize = 0;
    return m_source->reset();
}

qint64 FakeStream::bytesAvailable() const
{
    return sourceOpen() ? m_source->bytesAvailable() : 0;
}

qint64 FakeStream::bytesToWrite() const
{
    return sourceOpen() ? m_source->bytesToWrite() : 0;
}

bool FakeStream::isUnbuffered() const
{
    return true;
}

qint64 FakeStream::calculatedSize() const
{
    return m_calculatedSize;
}

qint64 FakeStream::readData(char* data, qint64 maxSize)
{
    if (!sourceOpen())
        return 0;
    const qint64 got = m_source->read(data, maxSize);
    // Zero and the -1 of an error leave the count alone.
    if (got > 0)
        m_calculatedSize += got;
    return got;
}

qint64 FakeStream::writeData(const char* data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    refuse(Q_FUNC_INFO);
    return 0;
}

} // namespace Cloud
} // namespace NRQ
