/*
 * Takes at most one chunk of whole blocks per read, and only when no stored bytes of earlier
 * blocks are waiting, then records the blocks in source order through addBlock() and returns what
 * is pending.
 */
#include "BlockLevel/differentialfiledatastream.h"

#include "Exception/exception.h"
#include "Stream/sourcereader.h"

#include <algorithm>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

namespace {
// A chunk is never larger than this, whatever the request.
constexpr qint64 MaxChunk = 64 * 1024 * 1024;
}

DifferentialFileDataStream::~DifferentialFileDataStream() = default;

bool DifferentialFileDataStream::atEnd() const
{
    return DataStream::atEnd();
}

qint64 DifferentialFileDataStream::readData(char* data, qint64 maxSize)
{
    const qint64 blockSize = blockSizeInUse();
    try {
        if (!source()->atEnd() && !hasPending()) {
            // Rounds the request up to whole blocks: with 65536-byte blocks, 100000 bytes give 1 +
            // 1 = 2 blocks, and a request of 0 still gives one.
            const qint64 blocks = std::max<qint64>(1, std::min(maxSize, MaxChunk) / blockSize
                                                          + (std::min(maxSize, MaxChunk) % blockSize != 0));
            QByteArray chunk(static_cast<int>(blocks * blockSize), Qt::Uninitialized);
            // Cut to the bytes read, so the last block of the source may be short.
            chunk.resize(static_cast<int>(SourceReader::readFully(*source(), chunk.data(), chunk.size())));
            for (int at = 0; at < chunk.size(); at += static_cast<int>(blockSize))
                addBlock(chunk.mid(at, static_cast<int>(blockSize)), true, false);
        }
    } catch (const NRQ::Exception::Base& error) {
        failRead(error);
        throw;
    }
    return takePending(data, maxSize);
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
