#pragma once

class QDataStream;

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

/// The compression record of a container header: one byte, the type (gzip).
class CompressionInfo
{
public:
    static constexpr int SupportType = 1;

    CompressionInfo();
    virtual ~CompressionInfo();

    int type() const;
    int getSize() const;

    bool operator==(const CompressionInfo& other) const;
    bool operator!=(const CompressionInfo& other) const;

private:
    friend QDataStream& operator>>(QDataStream& in, CompressionInfo& info);

    int m_type = SupportType;
};

QDataStream& operator<<(QDataStream& out, const CompressionInfo& info);
/// Throws NRQ::Exception::InvalidData for a type other than gzip.
QDataStream& operator>>(QDataStream& in, CompressionInfo& info);

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
