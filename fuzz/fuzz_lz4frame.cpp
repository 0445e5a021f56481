// The block-LZ4 frame reader over arbitrary bytes, in two request sizes.

#include "Codec/decompressionstream.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NrqFuzz::quiet();
    for (qint64 request : {qint64(1) << 16, qint64(7)}) {
        NRQ::Stream::DecompressionStream stream(NrqFuzz::bufferOver(data, size), NRQ::Core::Compression::Lz4);
        if (stream.open(QIODevice::ReadOnly))
            NrqFuzz::drain(stream, request);
    }
    return 0;
}
