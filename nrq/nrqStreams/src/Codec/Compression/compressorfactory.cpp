/*
 * Chooses the compressor class for an algorithm and keeps its read failures from leaving as
 * exceptions. checked() rejects an unsupported algorithm early, and create() falls back on the
 * same check when it has no class to build. read() runs one readData() and turns whatever it
 * throws into a count of -1 with an error text.
 */
#include "Codec/Compression/compressorfactory.h"

#include "Codec/Compression/Exception/compressor.h"
#include "Codec/Compression/compressorboost.h"
#include "Codec/Compression/compressorlz4.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

namespace NRQ {
namespace Stream {
namespace Compression {

// Hands the source back unchanged, so the check can wrap the argument at the point where a source
// is passed on.
QSharedPointer<QIODevice> CompressorFactory::checked(QSharedPointer<QIODevice> source,
                                                     Core::Compression::Algorithm algorithm)
{
    switch (algorithm) {
    case Core::Compression::Gzip:
    case Core::Compression::Lz4:
    case Core::Compression::Lz4Marked:
        return source;
    case Core::Compression::NoCompression:
        break;
    }
    // A stream without a compressor would fail only later, far from the cause.
    NrqDebug("NRS").error() << "Unsupported compression algorithm" << static_cast<int>(algorithm);
    throw NRQ::Exception::InvalidData(
        QCoreApplication::translate("NRQ::Stream::CompressionStream", "Unsupported compression algorithm"));
}

std::unique_ptr<CompressorBase> CompressorFactory::create(QSharedPointer<QIODevice> source,
                                                          Core::Compression::Algorithm algorithm,
                                                          bool isCompressor)
{
    switch (algorithm) {
    case Core::Compression::Gzip:
        return std::make_unique<CompressorBoost>(std::move(source), algorithm, isCompressor);
    case Core::Compression::Lz4:
    case Core::Compression::Lz4Marked:
        return std::make_unique<CompressorLz4>(std::move(source), algorithm, isCompressor);
    case Core::Compression::NoCompression:
        break;
    }
    // The source is still held here, as only the branches above move it. checked() throws for
    // every value that gets this far, so callers never receive null.
    checked(source, algorithm);
    return nullptr;
}

CompressorFactory::ReadResult CompressorFactory::read(CompressorBase& compressor, char* data, qint64 maxSize,
                                                      const char* streamName)
{
    ReadResult result;
    // Built before the try so that the handlers can all use it.
    const QString generic = QStringLiteral("%1: (de)compressor return stream error").arg(QLatin1String(streamName));
    try {
        result.count = compressor.readData(data, maxSize);
        return result;
    } catch (const Exception::Compressor& error) {
        NrqDebug("NRS").error() << generic << "message:" << error.message();
        result.error = error.message();
    } catch (const NRQ::Exception::Base& error) {
        // Failures of the stream below (a wrong password) keep their own text.
        NrqDebug("NRS").error() << generic << "message:" << error.message();
        result.error = error.message();
    } catch (const std::exception& error) {
        // The exception's own words go to the log only; the caller gets the generic text.
        NrqDebug("NRS").error() << generic << error.what();
        result.error = generic;
    } catch (...) {
        NrqDebug("NRS").error() << generic;
        result.error = generic;
    }
    // Reached only from the handlers, since success has returned above; -1 is how QIODevice
    // reports a failed read.
    result.count = -1;
    return result;
}

} // namespace Compression
} // namespace Stream
} // namespace NRQ
