/*
 * Turns a source device into LZ4 frames or back, one block at a time, as a caller pulls bytes.
 * readData runs compressNextBlock or decompressNextBlock until m_output holds the requested count
 * or the source ends, then hands out from that buffer; a surplus stays there for the next call.
 * Both directions share one varint coding for the fields in front of a payload. m_block and m_work
 * are scratch space reused from block to block.
 */
#include "Codec/Compression/compressorlz4.h"

#include "Codec/Compression/Exception/compressor.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>

#include <lz4.h>

#include <algorithm>
#include <exception>

namespace NRQ {
namespace Stream {
namespace Compression {

namespace {

constexpr quint64 FlagCompressed = 1;
constexpr quint64 FlagMarked = 2;
constexpr int MaxVarintBytes = 10;

// Lowest seven bits first, with the high bit set while more bytes follow: 300 becomes 0xAC 0x02.
// Zero still gives one byte, because the loop tests its condition last.
QByteArray varint(quint64 value)
{
    QByteArray bytes;
    do {
        char byte = static_cast<char>(value & 0x7F);
        value >>= 7;
        if (value != 0)
            byte = static_cast<char>(byte | 0x80);
        bytes.append(byte);
    } while (value != 0);
    return bytes;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::Compression::CompressorLz4", text);
}

} // namespace

CompressorLz4::CompressorLz4(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm,
                             bool isCompressor)
    : CompressorBase(source, algorithm, isCompressor)
    , m_source(std::move(source))
{
}

CompressorLz4::~CompressorLz4() = default;

qint64 CompressorLz4::readData(char* data, qint64 maxSize)
{
    qint64 n = std::max<qint64>(maxSize, 0);
    if (m_output.size() < n && m_source) {
        // The stream only carries the device: the block functions read through in.device(), so a
        // new stream on each call loses no position.
        QDataStream in(m_source.data());
        in.setByteOrder(QDataStream::LittleEndian);
        while (m_output.size() < n && !m_source->atEnd()) {
            if (isCompressor()) {
                if (!compressNextBlock(in))
                    throw Exception::Compressor(tr("Error in compressed block data"));
            } else if (!decompressNextBlock(in)) {
                throw Exception::Compressor(tr("Error in decompressed block data"));
            }
        }
    }
    return m_output.take(data, n);
}

bool CompressorLz4::atEnd() const
{
    // The source often ends while decoded or framed bytes still wait in m_output, so both must be
    // exhausted.
    return m_output.isEmpty() && (!m_source || m_source->atEnd());
}

bool CompressorLz4::compressNextBlock(QDataStream& in)
{
    QIODevice* device = in.device();
    if (!device)
        return false;
    m_block.resize(m_blockSize);
    // Whole blocks compress better than whatever one read of a filter gives.
    const qint64 n = SourceReader::readFully(*device, m_block.data(), m_blockSize);
    // A source that ends without giving a byte is no error: nothing is appended, and readData's
    // loop stops on atEnd.
    if (n < 1)
        return device->atEnd();

    const int bound = LZ4_compressBound(static_cast<int>(n));
    m_work.resize(bound);
    int c = LZ4_compress_default(m_block.constData(), m_work.data(), static_cast<int>(n), bound);
    // A block that LZ4 cannot shrink is stored raw. With n = 100 and c = 103, bit 0 stays clear,
    // no compressed length is written and the 100 original bytes follow. A result of 0, LZ4's
    // failure value, takes the same path.
    const bool compressed = c > 0 && c < n;
    quint64 flags = compressed ? FlagCompressed : 0;
    // The mark is only written: decompressNextBlock tests FlagCompressed alone and reads marked
    // and unmarked frames alike.
    if (algorithm() == Core::Compression::Lz4Marked)
        flags |= FlagMarked;

    m_output.append(varint(flags));
    m_output.append(varint(static_cast<quint64>(n)));
    if (compressed) {
        m_output.append(varint(static_cast<quint64>(c)));
        m_output.append(m_work.constData(), c);
    } else {
        m_output.append(m_block.constData(), static_cast<int>(n));
    }
    return true;
}

bool CompressorLz4::decompressNextBlock(QDataStream& in)
{
    QIODevice* device = in.device();
    if (!device)
        return false;
    quint64 flags = 0;
    quint64 rawLength = 0;
    quint64 compressedLength = 0;
    if (!tryReadInt(in, flags))
        // Nothing where a frame would start: the data ended between frames.
        return device->atEnd();
    const bool compressed = (flags & FlagCompressed) != 0;
    // Once the flags byte is there, a missing length means a cut frame, not a regular end.
    if (!tryReadInt(in, rawLength) || (compressed && !tryReadInt(in, compressedLength)))
        return false;

    // Bounded before they size anything: writers never exceed these.
    if (rawLength < 1 || rawLength > static_cast<quint64>(BlockSize))
        throw NRQ::Exception::InvalidData(tr("LZ4 frame raw length %1 is out of range").arg(rawLength));
    const int raw = static_cast<int>(rawLength);
    // The upper bound depends on the raw length: a full block of 1048576 bytes allows 1048576 +
    // 4112 + 16 = 1052704 compressed bytes.
    if (compressed
        && (compressedLength < 1 || compressedLength > static_cast<quint64>(LZ4_compressBound(raw))))
        throw NRQ::Exception::InvalidData(
            tr("LZ4 frame compressed length %1 is out of range").arg(compressedLength));

    // A stored payload is read straight into the output buffer without passing through m_work. If
    // it does not arrive whole, the reserved tail is taken back, or readData would hand out bytes
    // that were never filled.
    if (!compressed) {
        char* to = m_output.reserveTail(raw);
        qint64 got = 0;
        try {
            got = SourceReader::readFully(*device, to, raw);
        } catch (...) {
            m_output.shrink(raw);
            throw;
        }
        if (got != raw) {
            m_output.shrink(raw);
            return false;
        }
        return true;
    }

    const int payload = static_cast<int>(compressedLength);
    m_work.resize(payload);
    if (SourceReader::readFully(*device, m_work.data(), payload) != payload)
        return false;
    char* to = m_output.reserveTail(raw);
    // LZ4 returns a negative number for malformed input, so the comparison with raw catches that
    // as well as a wrong length.
    const int produced = LZ4_decompress_safe(m_work.constData(), to, payload, raw);
    // A frame that decodes to another length than it states is damaged.
    if (produced != raw) {
        m_output.shrink(raw);
        return false;
    }
    return true;
}

bool CompressorLz4::tryReadInt(QDataStream& in, quint64& value)
{
    value = 0;
    QIODevice* device = in.device();
    if (!device)
        return false;
    for (int i = 0; i < MaxVarintBytes; ++i) {
        char byte = 0;
        if (SourceReader::readSome(*device, &byte, 1) != 1) {
            // An end before the first byte lets the caller decide whether the data is complete; an
            // end after it means a truncated value.
            if (i == 0)
                return false;
            throw std::exception();
        }
        // Widened before the shift, which reaches 63 for the tenth byte. The bytes 0xAC 0x02 give
        // 44 + (2 << 7) = 300.
        value |= static_cast<quint64>(static_cast<unsigned char>(byte) & 0x7F) << (7 * i);
        if ((static_cast<unsigned char>(byte) & 0x80) == 0)
            break;
    }
    return true;
}

void CompressorLz4::writeInt(QDataStream& out, quint64 value)
{
    const QByteArray bytes = varint(value);
    // Written raw, since the stream operator for a QByteArray would put a length of its own in
    // front.
    out.writeRawData(bytes.constData(), bytes.size());
}

} // namespace Compression
} // namespace Stream
} // namespace NRQ
