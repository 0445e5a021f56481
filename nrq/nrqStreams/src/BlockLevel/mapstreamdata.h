#pragma once

#include "BlockLevel/mapstream.h"

#include <QByteArray>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// One block record of a map (33 bytes): MD5 of the plain block, the
/// revision whose data stream holds it, whether it is used, and where the
/// stored block lies in that data stream.
class MapStream::Data
{
public:
    static constexpr quint16 HashSize = 16;
    static constexpr quint16 DataBlockSize = 33;

    quint32 revision() const;
    bool isUsed() const;
    quint64 offset() const;
    quint32 length() const;
    const QByteArray& hash() const;

    void setRevision(quint32 revision);
    void setUsed(bool used);
    void setOffset(quint64 offset);
    void setLength(quint32 length);
    void setHash(const QByteArray& hash);

    static quint16 calculateDataBlockSize();

    bool operator==(const Data& other) const;

private:
    friend QDataStream& operator>>(QDataStream& in, Data& record);

    quint32 m_revision = 0;
    bool m_used = true;
    quint64 m_offset = 0;
    quint32 m_length = 0;
    QByteArray m_hash;
};

QDataStream& operator<<(QDataStream& out, const MapStream::Data& record);
QDataStream& operator>>(QDataStream& in, MapStream::Data& record);

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
