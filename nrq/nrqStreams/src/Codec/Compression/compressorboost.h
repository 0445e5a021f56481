#pragma once

#include "Codec/Compression/compressorbase.h"

#include <memory>

namespace NRQ {
namespace Stream {
namespace Compression {

/// gzip (RFC 1952) through the gzip filters of Boost.Iostreams over zlib.
class CompressorBoost : public CompressorBase
{
public:
    /// Throws NRQ::Exception::InvalidData for any algorithm but gzip.
    CompressorBoost(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm, bool isCompressor);
    ~CompressorBoost() override;

    /// Throws Exception::Compressor for damaged gzip data.
    qint64 readData(char* data, qint64 maxSize) override;
    bool atEnd() const override;
    bool isGood() const;

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace Compression
} // namespace Stream
} // namespace NRQ
