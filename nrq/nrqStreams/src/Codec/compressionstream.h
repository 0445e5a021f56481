#pragma once

#include "Compression/algorithm.h"
#include "Stream/istreamread.h"

#include <memory>

namespace NRQ {
namespace Stream {

namespace Compression {
class CompressorBase;
}

/// The compressed form of its source (gzip, or block LZ4 in Lz4BlockFrame).
/// A failed read sets the error string, closes the stream and returns -1.
class CompressionStream : public IStreamRead
{
    Q_OBJECT

public:
    /// Throws NRQ::Exception::InvalidData for an algorithm other than gzip or LZ4.
    CompressionStream(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm,
                      QObject* parent = nullptr);
    ~CompressionStream() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    qint64 size() const override;
    bool atEnd() const override;

    Core::Compression::Algorithm algorithm() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::unique_ptr<Compression::CompressorBase> m_compressor;
};

} // namespace Stream
} // namespace NRQ
