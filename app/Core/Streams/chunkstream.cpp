#include "Core/Streams/chunkstream.h"

#include "Log/nrqdebug.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

ChunkStream::ChunkStream(QSharedPointer<QIODevice> source, QObject* parent)
    : NRQ::Stream::ChunkStream(std::move(source), parent)
{
}

ChunkStream::~ChunkStream() = default;

void ChunkStream::stop()
{
    m_stopped.exchange(true);
}

qint64 ChunkStream::readData(char* data, qint64 maxSize)
{
    if (!m_stopped.load())
        return NRQ::Stream::ChunkStream::readData(data, maxSize);
    NrqDebug("SKV").warning() << "Cancel upload operation!";
    // A read error, not an end of data: the engine would otherwise complete the object
    // from the bytes it has, and a truncated object would be stored.
    setErrorString(tr("The upload was cancelled"));
    emit finished();
    return -1;
}

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
