#pragma once

#include "Exception/exception.h"

namespace NRQ {
namespace Stream {
namespace Compression {
namespace Exception {

/// Compressed data that cannot be produced or decoded.
class Compressor : public NRQ::Exception::Base
{
public:
    explicit Compressor(const QString& message);
    ~Compressor() override;
};

} // namespace Exception
} // namespace Compression
} // namespace Stream
} // namespace NRQ
