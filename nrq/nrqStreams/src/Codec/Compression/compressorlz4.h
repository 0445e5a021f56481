#pragma once

#include "Codec/Compression/compressorbase.h"

#include "Stream/pendingbytes.h"

#include <QByteArray>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace Compression {

/// Block LZ4 in this system's framing (Lz4BlockFrame): per block of at most
/// 1 MiB a varint flags byte, the raw length, the compressed length when
/// bit 0 of the flags is set, and the payload; no header, no end marker.
class CompressorLz4 : public CompressorBase
{
public:
    static constexpr int BlockSize = 1048576;

    CompressorLz4(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm, bool isCompressor);
    ~CompressorLz4() override;

    /// Throws Exception::Compressor for a damaged frame and
    /// NRQ::Exception::InvalidData for a length outside the format's bounds.
    qint64 readData(char* data, qint64 maxSize) override;
    bool atEnd() const override;

    /// One frame into the output buffer each; false when no frame could be made.
    bool compressNextBlock(QDataStream& in);
    bool decompressNextBlock(QDataStream& in);

    /// Unsigned LEB128, at most 10 bytes. False when the stream yields no
    /// byte at all; throws std::exception when it ends inside the value.
    static bool tryReadInt(QDataStream& in, quint64& value);
    static void writeInt(QDataStream& out, quint64 value);

private:
    QSharedPointer<QIODevice> m_source;
    int m_blockSize = BlockSize;
    PendingBytes m_output;
    QByteArray m_block;
    QByteArray m_work;
};

} // namespace Compression
} // namespace Stream
} // namespace NRQ
