/*
 * Turns a failed header read into an InvalidData exception.
 */
#include "FileContainer/truncationcheck.h"

#include "Exception/exception.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {

void throwIfTruncated(const QDataStream& in)
{
    // QDataStream keeps its first error status, so one check after several reads covers them all.
    if (in.status() != QDataStream::Ok)
        throwTruncated();
}

void throwTruncated()
{
    throw NRQ::Exception::InvalidData(
        QCoreApplication::translate("NRQ::Stream::FileContainer", "Container header is truncated"));
}

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
