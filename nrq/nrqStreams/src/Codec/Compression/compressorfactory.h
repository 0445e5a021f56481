#pragma once

#include "Codec/Compression/compressorbase.h"

#include <QString>

#include <memory>

namespace NRQ {
namespace Stream {
namespace Compression {

/// What the two compression streams share: making the compressor of an
/// algorithm and turning its failures into an error text.
class CompressorFactory
{
public:
    struct ReadResult
    {
        qint64 count = 0;  // -1 on failure
        QString error;
    };

    CompressorFactory() = delete;

    /// The source unchanged; throws NRQ::Exception::InvalidData for an
    /// algorithm other than gzip or block LZ4, before a stream takes the source.
    static QSharedPointer<QIODevice> checked(QSharedPointer<QIODevice> source,
                                             Core::Compression::Algorithm algorithm);

    /// Throws like checked().
    static std::unique_ptr<CompressorBase> create(QSharedPointer<QIODevice> source,
                                                  Core::Compression::Algorithm algorithm, bool isCompressor);

    /// One read of the compressor; a failure is logged under streamName.
    static ReadResult read(CompressorBase& compressor, char* data, qint64 maxSize, const char* streamName);
};

} // namespace Compression
} // namespace Stream
} // namespace NRQ
