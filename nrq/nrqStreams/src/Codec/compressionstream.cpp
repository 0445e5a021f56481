/*
 * Serves the compressed form of a source device as a sequential stream. The constructor builds a
 * compressor over the source, and readData() pulls output from it through
 * CompressorFactory::read(), so the work is done as the caller reads.
 */
#include "Codec/compressionstream.h"

#include "Codec/Compression/compressorfactory.h"

namespace NRQ {
namespace Stream {

// Bases are initialised before members, so checked() runs ahead of create().
CompressionStream::CompressionStream(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm,
                                     QObject* parent)
    : IStreamRead(Compression::CompressorFactory::checked(source, algorithm), parent)
    , m_compressor(Compression::CompressorFactory::create(source, algorithm, true))
{
}

CompressionStream::~CompressionStream()
{
    m_compressor.reset();
}

bool CompressionStream::isSequential() const
{
    return true;
}

bool CompressionStream::open(OpenMode mode)
{
    return IStreamRead::open(mode);
}

qint64 CompressionStream::size() const
{
    // Fixed at 0 whatever the source holds; loop on atEnd(), not on this.
    return 0;
}

bool CompressionStream::atEnd() const
{
    // Peeked bytes are still owed to the caller, even when the compressor is done.
    return !holdsPeekedBytes() && m_compressor->atEnd();
}

Core::Compression::Algorithm CompressionStream::algorithm() const
{
    return m_compressor->algorithm();
}

qint64 CompressionStream::readData(char* data, qint64 maxSize)
{
    const auto result = Compression::CompressorFactory::read(*m_compressor, data, maxSize, "CompressionStream");
    if (result.count < 0) {
        setErrorString(result.error);
        close();
    }
    return result.count;
}

} // namespace Stream
} // namespace NRQ
