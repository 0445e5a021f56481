// The gzip decompression path (Boost.Iostreams over zlib) over arbitrary bytes.

#include "Codec/decompressionstream.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NrqFuzz::quiet();
    NRQ::Stream::DecompressionStream stream(NrqFuzz::bufferOver(data, size), NRQ::Core::Compression::Gzip);
    if (stream.open(QIODevice::ReadOnly))
        NrqFuzz::drain(stream, 4096);
    return 0;
}
