/*
 * Serves the decompressed form of a source device as a sequential stream. It mirrors
 * CompressionStream: the same factory builds the compressor, here with false as the direction
 * flag, and readData() draws plain bytes from it on demand.
 */
#include "Codec/decompressionstream.h"

#include "Codec/Compression/compressorfactory.h"

namespace NRQ {
namespace Stream {

DecompressionStream::DecompressionStream(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm,
                                     QObject* parent)
    : IStreamRead(Compression::CompressorFactory::checked(source, algorithm), parent)
    , m_compressor(Compression::CompressorFactory::create(source, algorithm, false))
{
}

DecompressionStream::~DecompressionStream()
{
    m_compressor.reset();
}

bool DecompressionStream::isSequential() const
{
    return true;
}

bool DecompressionStream::open(OpenMode mode)
{
    return IStreamRead::open(mode);
}

qint64 DecompressionStream::size() const
{
    // The unpacked length is not reported; 0 does not mean empty.
    return 0;
}

bool DecompressionStream::atEnd() const
{
    // Both conditions are needed: the compressor can finish while peeked bytes still wait to be
    // read.
    return !holdsPeekedBytes() && m_compressor->atEnd();
}

Core::Compression::Algorithm DecompressionStream::algorithm() const
{
    return m_compressor->algorithm();
}

qint64 DecompressionStream::readData(char* data, qint64 maxSize)
{
    // A negative count marks failure; zero or more is passed on unchanged.
    const auto result = Compression::CompressorFactory::read(*m_compressor, data, maxSize, "DecompressionStream");
    if (result.count < 0) {
        setErrorString(result.error);
        close();
    }
    return result.count;
}

} // namespace Stream
} // namespace NRQ
