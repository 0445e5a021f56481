/*
 * Strings devices together by walking the list from the front on each read and passing over those
 * used up, so no index of the current device is kept. The inherited source stays null, so
 * position, size and end come from m_position and the list instead. For the same reason the
 * inherited close() leaves the listed devices open.
 */
#include "Stream/joinstream.h"

#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"
#include "Stream/unsupportedoperation.h"

namespace NRQ {
namespace Stream {

namespace {

// A device closed while the join is read was closed by autoRemove: it is done.
bool exhausted(const QIODevice& device)
{
    // The open check is needed because a closed IStream says false in atEnd() and would look
    // unfinished.
    return !device.isOpen() || device.atEnd();
}

} // namespace

JoinStream::JoinStream(const QList<QSharedPointer<QIODevice>>& streams, QObject* parent)
    : IStreamRead(QSharedPointer<QIODevice>(), parent)
    , m_streams(streams)
{
}

JoinStream::~JoinStream() = default;

void JoinStream::addStream(QSharedPointer<QIODevice> stream)
{
    m_streams.append(std::move(stream));
}

bool JoinStream::autoRemove() const
{
    return m_autoRemove;
}

void JoinStream::setAutoRemove(bool on)
{
    m_autoRemove = on;
}

bool JoinStream::isSequential() const
{
    return true;
}

bool JoinStream::open(OpenMode mode)
{
    // Flags such as Text may accompany ReadOnly, but write access is refused.
    if ((mode & QIODevice::ReadWrite) != QIODevice::ReadOnly)
        Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
    for (const QSharedPointer<QIODevice>& stream : qAsConst(m_streams)) {
        if (!stream)
            continue;
        if (stream->isOpen()) {
            // Reopening would fail and a write-only device cannot be read.
            if (!(stream->openMode() & QIODevice::ReadOnly))
                return false;
            // An open device is read from where it stands, not rewound.
            continue;
        }
        if (!stream->open(mode))
            return false;
    }
    // Unbuffered: a read-ahead buffer of QIODevice's would hide bytes from atEnd().
    setOpenMode(mode | QIODevice::Unbuffered);
    return true;
}

qint64 JoinStream::pos() const
{
    // Bytes a caller only peeked at are not delivered yet.
    return m_position - (isOpen() ? QIODevice::bytesAvailable() : 0);
}

qint64 JoinStream::size() const
{
    qint64 total = 0;
    for (const QSharedPointer<QIODevice>& stream : m_streams) {
        if (stream)
            total += stream->size();
    }
    return total;
}

bool JoinStream::seek(qint64)
{
    return false;
}

bool JoinStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    for (const QSharedPointer<QIODevice>& stream : m_streams) {
        if (stream && !exhausted(*stream))
            return false;
    }
    return true;
}

bool JoinStream::reset()
{
    // Devices closed by autoRemove could not be read again.
    if (m_autoRemove)
        return false;
    for (const QSharedPointer<QIODevice>& stream : qAsConst(m_streams)) {
        if (!stream || !stream->reset())
            return false;
    }
    // Drop bytes a caller peeked at: they belong to the old pass.
    if (holdsPeekedBytes())
        QIODevice::skip(QIODevice::bytesAvailable());
    m_position = 0;
    return true;
}

// With devices of 3 and 5 bytes, a request for 6 takes 3 from each. The next one finds the first
// used up, closes it if autoRemove is on, and delivers the remaining 2, so a device is closed only
// on a later read.
qint64 JoinStream::readData(char* data, qint64 maxlen)
{
    qint64 total = 0;
    for (const QSharedPointer<QIODevice>& stream : qAsConst(m_streams)) {
        if (total >= maxlen)
            break;
        if (!stream)
            continue;
        if (exhausted(*stream)) {
            if (m_autoRemove && stream->isOpen())
                stream->close();
            continue;
        }
        try {
            while (total < maxlen && !stream->atEnd()) {
                const qint64 got = SourceReader::readSome(*stream, data + total, maxlen - total);
                // readSome() gives 0 only at the device's end; a stall throws.
                if (got == 0)
                    break;
                total += got;
            }
        } catch (const Exception::ErrorOperation& error) {
            NrqDebug("NRS").error() << "JoinStream: read stream return error!";
            setErrorString(error.message());
            // m_position stays unchanged, and the exception goes on to the caller of read() in
            // place of a -1.
            throw;
        }
    }
    m_position += total;
    return total;
}

} // namespace Stream
} // namespace NRQ
