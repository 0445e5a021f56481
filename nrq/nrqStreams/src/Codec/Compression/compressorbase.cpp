/*
 * Remembers only the algorithm and the direction; the source passed to the constructor is not
 * kept, so a subclass that reads from it must hold its own reference.
 */
#include "Codec/Compression/compressorbase.h"

namespace NRQ {
namespace Stream {
namespace Compression {

CompressorBase::CompressorBase(QSharedPointer<QIODevice>, Core::Compression::Algorithm algorithm, bool isCompressor)
    : m_algorithm(algorithm)
    , m_isCompressor(isCompressor)
{
}

CompressorBase::~CompressorBase() = default;

Core::Compression::Algorithm CompressorBase::algorithm() const
{
    return m_algorithm;
}

bool CompressorBase::isCompressor() const
{
    return m_isCompressor;
}

} // namespace Compression
} // namespace Stream
} // namespace NRQ
