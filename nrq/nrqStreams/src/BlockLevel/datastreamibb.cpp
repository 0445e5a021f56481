/*
 * Passes the source to addBlock() one block at a time until a block leaves stored bytes pending or
 * the source ends, so a run of unchanged blocks is passed over within one read. Stored bytes left
 * from an earlier read go out before the source is read again.
 */
#include "BlockLevel/datastreamibb.h"

#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/sourcereader.h"

#include <QVariant>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

namespace {
const char* const UsedProperty = "IS_USED";
}

DataStreamIbb::~DataStreamIbb() = default;

qint64 DataStreamIbb::readData(char* data, qint64 maxSize)
{
    const int blockSize = static_cast<int>(blockSizeInUse());
    m_buffer.resize(blockSize);
    try {
        while (!hasPending() && !source()->atEnd()) {
            const qint64 n = SourceReader::readFully(*source(), m_buffer.data(), blockSize);
            // Without the break, a source that gives nothing but is not at its end would keep the
            // loop running.
            if (n <= 0) {
                NrqDebug("NRS").error() << "Abnormal ending while read data stream. Result (" << n << ")";
                break;
            }
            // A source without the property counts as used.
            const QVariant flag = source()->property(UsedProperty);
            const bool used = !flag.isValid() || flag.toInt() != 0;
            addBlock(m_buffer.left(static_cast<int>(n)), used, true);
        }
    } catch (const NRQ::Exception::Base& error) {
        failRead(error);
        throw;
    }
    return takePending(data, maxSize);
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
