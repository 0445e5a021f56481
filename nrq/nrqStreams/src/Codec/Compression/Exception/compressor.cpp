#include "Codec/Compression/Exception/compressor.h"

namespace NRQ {
namespace Stream {
namespace Compression {
namespace Exception {

Compressor::Compressor(const QString& message)
    : NRQ::Exception::Base(message)
{
}

Compressor::~Compressor() = default;

} // namespace Exception
} // namespace Compression
} // namespace Stream
} // namespace NRQ
