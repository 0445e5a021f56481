/*
 * Compresses or decompresses gzip by pulling: readData() asks the Boost chain for output, and the
 * chain draws the input it needs from the source device. The constructor fixes the direction by
 * the filter it pushes, then adds the source, which completes the chain. The calls share the
 * chain's stream state: it stays good until a read comes up short or fails, and after that
 * readData() returns 0 and atEnd() is true.
 */
#include "Codec/Compression/compressorboost.h"

#include "Codec/Compression/Exception/compressor.h"
#include "Codec/Compression/iodevicesource.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>

namespace NRQ {
namespace Stream {
namespace Compression {

namespace {

constexpr std::streamsize FilterBufferSize = 4096;
// 2 to the power of 15 is zlib's largest window, 32768 bytes, so the decompressor also takes data
// packed with a smaller one.
constexpr int WindowBits = 15;
constexpr int MemoryLevel = 8;

QString gzipErrorText(const boost::iostreams::gzip_error& error)
{
    namespace gzip = boost::iostreams::gzip;
    switch (error.error()) {
    case gzip::bad_crc:
        return QStringLiteral("gzip data does not match its checksum");
    case gzip::bad_length:
        return QStringLiteral("gzip data does not match its length");
    case gzip::bad_header:
        return QStringLiteral("Invalid gzip header");
    case gzip::bad_footer:
        return QStringLiteral("Invalid or missing gzip trailer");
    case gzip::bad_method:
        return QStringLiteral("Unsupported gzip compression method");
    case gzip::zlib_error:
        // zlib's own code goes into the text; its data error, for example, appears as -3.
        return QStringLiteral("Corrupted gzip data (zlib error %1)").arg(error.zlib_error_code());
    default:
        return QStringLiteral("gzip error %1").arg(error.error());
    }
}

} // namespace

// Keeps the Boost types out of the header; the destructor is therefore defined below, where
// unique_ptr can see the full type.
struct CompressorBoost::Chain
{
    boost::iostreams::filtering_istream filter;
};

CompressorBoost::CompressorBoost(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm,
                                 bool isCompressor)
    : CompressorBase(source, algorithm, isCompressor)
{
    if (algorithm != Core::Compression::Gzip) {
        NrqDebug("NRS").error() << "Unsupported compression algorithm:" << static_cast<int>(algorithm);
        // Spelled out from NRQ on, since a plain Exception here would find the namespace of the
        // compression errors.
        throw NRQ::Exception::InvalidData(
            QCoreApplication::translate("NRQ::Stream::Compression::CompressorBoost",
                                        "Unsupported compression algorithm"));
    }

    namespace io = boost::iostreams;
    m_chain = std::make_unique<Chain>();
    if (isCompressor) {
        // File name and comment empty, time 0: the output depends on the data alone.
        const io::gzip_params params(io::zlib::default_compression, io::zlib::deflated, WindowBits,
                                     MemoryLevel, io::zlib::default_strategy, std::string(),
                                     std::string(), 0);
        m_chain->filter.push(io::gzip_compressor(params, FilterBufferSize));
    } else {
        m_chain->filter.push(io::gzip_decompressor(WindowBits, FilterBufferSize));
    }
    // The source goes last, as Boost accepts no further filter once a device ends the chain.
    m_chain->filter.push(io::IoDeviceSource(std::move(source)), FilterBufferSize);
    // Errors of the gzip layer or the source must reach readData, not just
    // mark the stream bad, which would look like its end.
    m_chain->filter.exceptions(std::ios_base::badbit);
}

CompressorBoost::~CompressorBoost() = default;

qint64 CompressorBoost::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0 || !m_chain->filter.good())
        return 0;
    try {
        // A short read sets eofbit and failbit, which do not throw here: ten bytes read with
        // maxSize 4 give 4, 4 and 2, and the next call returns 0.
        m_chain->filter.read(data, static_cast<std::streamsize>(maxSize));
    } catch (const boost::iostreams::gzip_error& error) {
        const QString text = gzipErrorText(error);
        NrqDebug("NRS").error() << "Compressor error:" << text;
        throw Exception::Compressor(text);
    } catch (const boost::iostreams::zlib_error& error) {
        const QString text = QStringLiteral("Corrupted gzip data (zlib error %1)").arg(error.error());
        NrqDebug("NRS").error() << "Compressor error:" << text;
        throw Exception::Compressor(text);
    }
    return static_cast<qint64>(m_chain->filter.gcount());
}

bool CompressorBoost::atEnd() const
{
    // Turns true only after a short read: 8 bytes taken in two reads of 4 leave it false until a
    // third read returns 0.
    return !isGood();
}

bool CompressorBoost::isGood() const
{
    return m_chain->filter.good();
}

} // namespace Compression
} // namespace Stream
} // namespace NRQ
