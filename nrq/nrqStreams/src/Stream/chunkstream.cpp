#include "Stream/chunkstream.h"

#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Stream {

namespace {
// The buffer is a QByteArray; larger requests are served in pieces of this size.
constexpr qint64 MaxRequest = qint64(1) << 30;
}

ChunkStream::ChunkStream(QSharedPointer<QIODevice> source, QObject* parent)
    : IStreamRead(std::move(source), parent)
{
}

ChunkStream::~ChunkStream() = default;

bool ChunkStream::atEnd() const
{
    if (holdsPeekedBytes() || !m_buffer.isEmpty())
        return false;
    return source() ? source()->atEnd() : true;
}

qint64 ChunkStream::readData(char* data, qint64 maxlen)
{
    if (maxlen <= 0)
        return 0;
    maxlen = std::min(maxlen, MaxRequest);
    const QSharedPointer<QIODevice>& from = source();
    try {
        // Each source read asks for the whole request, as callers sized it.
        while (from && m_buffer.size() < maxlen && !from->atEnd()) {
            const int offset = m_buffer.size();
            m_buffer.resize(offset + static_cast<int>(maxlen));
            const qint64 got = SourceReader::readSome(*from, m_buffer.data() + offset, maxlen);
            m_buffer.resize(offset + static_cast<int>(got));
        }
    } catch (const Exception::ErrorOperation& error) {
        // Handing out a short chunk would pass for the source's end.
        NrqDebug("NRS").error() << "ChunkStream: read source error:" << error.message();
        setErrorString(error.message());
        return -1;
    }

    const qint64 count = std::min<qint64>(maxlen, m_buffer.size());
    std::memcpy(data, m_buffer.constData(), static_cast<size_t>(count));
    m_buffer.remove(0, static_cast<int>(count));
    return count;
}

} // namespace Stream
} // namespace NRQ
