/*
 * Lets IStream open only in modes that include reading, and refuses writes.
 */
#include "Stream/istreamread.h"

#include "Stream/unsupportedoperation.h"

namespace NRQ {
namespace Stream {

IStreamRead::IStreamRead(QSharedPointer<QIODevice> source, QObject* parent)
    : IStream(std::move(source), parent)
{
}

IStreamRead::~IStreamRead() = default;

bool IStreamRead::open(OpenMode mode)
{
    // ReadWrite passes too, as it contains the ReadOnly bit.
    if (!(mode & QIODevice::ReadOnly))
        Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
    return IStream::open(mode);
}

qint64 IStreamRead::writeData(const char*, qint64)
{
    // raise() must not return, as no value follows.
    Exception::UnsupportedOperation::raise(Q_FUNC_INFO);
}

} // namespace Stream
} // namespace NRQ
