/*
 * Holds the one-byte compression record of a container header and streams it in and out. The
 * writer emits the type, and the reader accepts only SupportType, so a record that was read
 * without an exception equals a default one.
 */
#include "FileContainer/V1/compressioninfo.h"

#include "Exception/exception.h"
#include "FileContainer/truncationcheck.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

CompressionInfo::CompressionInfo() = default;

CompressionInfo::~CompressionInfo() = default;

int CompressionInfo::type() const
{
    return m_type;
}

int CompressionInfo::getSize() const
{
    return 1;
}

bool CompressionInfo::operator==(const CompressionInfo& other) const
{
    return m_type == other.m_type;
}

bool CompressionInfo::operator!=(const CompressionInfo& other) const
{
    return !(*this == other);
}

QDataStream& operator<<(QDataStream& out, const CompressionInfo& info)
{
    // One byte has no byte order, but the setting stays on the stream for whatever is written
    // next.
    out.setByteOrder(QDataStream::LittleEndian);
    out << static_cast<qint8>(info.type());
    return out;
}

QDataStream& operator>>(QDataStream& in, CompressionInfo& info)
{
    in.setByteOrder(QDataStream::LittleEndian);
    // Read unsigned so that a bad byte is reported as stored: 200 shows as 200, not -56.
    quint8 type = 0;
    in >> type;
    throwIfTruncated(in);
    if (type != CompressionInfo::SupportType)
        throw NRQ::Exception::InvalidData(
            QCoreApplication::translate("NRQ::Stream::FileContainer", "Unsupported compression type %1. Supported version is a %2")
                .arg(type)
                .arg(CompressionInfo::SupportType));
    // Assigned only after the check, so a refused type leaves the record as it was.
    info.m_type = type;
    return in;
}

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
