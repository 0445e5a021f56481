#pragma once

#include "BlockLevel/revisionstream.h"

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// A revision stream over data streams that can only be read forward: each
/// data stream is consumed from its start in the order of the records that
/// name it, without seeking to the recorded offsets.
class DifferentialFileFromTemporaryRevisionStream : public RevisionStream
{
    Q_OBJECT

public:
    using RevisionStream::RevisionStream;
    ~DifferentialFileFromTemporaryRevisionStream() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
