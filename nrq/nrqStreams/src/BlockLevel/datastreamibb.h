#pragma once

#include "BlockLevel/datastream.h"

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// A data stream that takes its source block by block; a source whose
/// dynamic property "IS_USED" is 0 after a block's read marks that block
/// unused (recorded, not stored).
class DataStreamIbb : public DataStream
{
    Q_OBJECT

public:
    using DataStream::DataStream;
    ~DataStreamIbb() override;

protected:
    /// Any request size: stored bytes that do not fit stay for the next read.
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QByteArray m_buffer;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
