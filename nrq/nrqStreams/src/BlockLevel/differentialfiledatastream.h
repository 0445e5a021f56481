#pragma once

#include "BlockLevel/datastream.h"

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// A data stream that takes its source in chunks of whole blocks (as many
/// as a request covers); every block it records is used.
class DifferentialFileDataStream : public DataStream
{
    Q_OBJECT

public:
    using DataStream::DataStream;
    ~DifferentialFileDataStream() override;

    bool atEnd() const override;

protected:
    /// Any request size: stored bytes that do not fit stay for the next read.
    qint64 readData(char* data, qint64 maxSize) override;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
