/*
 * Decodes up to the block targetBlock() gives for the request and lets handOut() serve the read; a
 * stream that is not ready() gives -1, and an exception passes through failRead() before it
 * reaches the caller.
 */
#include "BlockLevel/differentialfilefromtemporaryrevisionstream.h"

#include "Exception/exception.h"

namespace NRQ {
namespace Stream {
namespace BlockLevel {

DifferentialFileFromTemporaryRevisionStream::~DifferentialFileFromTemporaryRevisionStream() = default;

qint64 DifferentialFileFromTemporaryRevisionStream::readData(char* data, qint64 maxSize)
{
    if (!ready())
        return -1;
    try {
        decodeUpTo(targetBlock(maxSize), false);
    } catch (const NRQ::Exception::Base& error) {
        failRead(error);
        throw;
    }
    return handOut(data, maxSize);
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
