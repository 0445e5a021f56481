#pragma once

#include "Compression/algorithm.h"

#include <QSharedPointer>
#include <QtGlobal>

class QIODevice;

namespace NRQ {
namespace Stream {
namespace Compression {

/// Produces the compressed or the plain form of a source while it is read.
class CompressorBase
{
public:
    CompressorBase(QSharedPointer<QIODevice> source, Core::Compression::Algorithm algorithm, bool isCompressor);
    virtual ~CompressorBase();

    CompressorBase(const CompressorBase&) = delete;
    CompressorBase& operator=(const CompressorBase&) = delete;

    /// Up to maxSize bytes; fewer only at the end. Failures throw.
    virtual qint64 readData(char* data, qint64 maxSize) = 0;
    virtual bool atEnd() const = 0;

    Core::Compression::Algorithm algorithm() const;
    bool isCompressor() const;

private:
    Core::Compression::Algorithm m_algorithm;
    bool m_isCompressor;
};

} // namespace Compression
} // namespace Stream
} // namespace NRQ
