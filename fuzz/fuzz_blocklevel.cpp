// The block-level reader over arbitrary bytes: a 4-byte little-endian map
// length, the map, then the data stream every revision of the map reads from.
// Covers the map header and record readers, revisionRange and the revision
// rebuild (record bounds, block decoding, decompression).

#include "BlockLevel/mapstream.h"
#include "BlockLevel/revisionstream.h"

#include "fuzzsupport.h"

#include <QtEndian>

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NrqFuzz::quiet();
    if (size < 4)
        return 0;
    const size_t mapLength = std::min<size_t>(qFromLittleEndian<quint32>(data), size - 4);
    const uint8_t* map = data + 4;
    const uint8_t* rest = map + mapLength;
    const size_t restLength = size - 4 - mapLength;
    using NRQ::Stream::BlockLevel::MapStream;
    try {
        auto ranges = QSharedPointer<MapStream>::create(NrqFuzz::bufferOver(map, mapLength), 0);
        if (ranges->open(QIODevice::ReadOnly))
            MapStream::revisionRange(ranges);
    } catch (const std::exception&) {
    }
    try {
        QMap<quint32, QSharedPointer<QIODevice>> streams;
        for (quint32 revision = 0; revision < 4; ++revision)
            streams.insert(revision, NrqFuzz::bufferOver(rest, restLength));
        NRQ::Stream::BlockLevel::RevisionStream revision(
            QSharedPointer<MapStream>::create(NrqFuzz::bufferOver(map, mapLength), 0), streams, "fuzz");
        if (revision.open(QIODevice::ReadOnly))
            NrqFuzz::drain(revision, 5000);
    } catch (const std::exception&) {
        // Documented exceptions of the readers; a crash is the fault.
    }
    return 0;
}
