/*
 * Lets IStream open for plain writing only, and refuses reads.
 */
#include "Stream/istreamwrite.h"

#include "Stream/unsupportedoperation.h"

namespace NRQ {
namespace Stream {

IStreamWrite::IStreamWrite(QSharedPointer<QIODevice> source, QObject* parent)
    : IStream(std::move(source), parent)
{
}

IStreamWrite::~IStreamWrite() = default;

bool IStreamWrite::open(OpenMode mode)
{
    // Compares the whole mode: even WriteOnly with Append or Unbuffered is refused, though
    // IStream::open() can add Unbuffered itself afterwards.
    if (mode != QIODevice::OpenMode(QIODevice::WriteOnly))
        Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
    return IStream::open(QIODevice::WriteOnly);
}

qint64 IStreamWrite::readData(char*, qint64)
{
    Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
}

} // namespace Stream
} // namespace NRQ
