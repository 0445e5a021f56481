/*
 * Holds one record in memory and turns it to and from a fixed little-endian layout: 16 bytes of
 * hash, 4 of revision, 1 for used, 8 of offset and 4 of length, 33 in all. The two stream
 * operators must keep the same order and widths, or each following record is read from the wrong
 * place.
 */
#include "BlockLevel/mapstreamdata.h"

#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

quint32 MapStream::Data::revision() const
{
    return m_revision;
}

bool MapStream::Data::isUsed() const
{
    return m_used;
}

quint64 MapStream::Data::offset() const
{
    return m_offset;
}

quint32 MapStream::Data::length() const
{
    return m_length;
}

const QByteArray& MapStream::Data::hash() const
{
    return m_hash;
}

void MapStream::Data::setRevision(quint32 revision)
{
    m_revision = revision;
}

void MapStream::Data::setUsed(bool used)
{
    m_used = used;
}

void MapStream::Data::setOffset(quint64 offset)
{
    m_offset = offset;
}

void MapStream::Data::setLength(quint32 length)
{
    m_length = length;
}

void MapStream::Data::setHash(const QByteArray& hash)
{
    m_hash = hash;
}

quint16 MapStream::Data::calculateDataBlockSize()
{
    return DataBlockSize;
}

bool MapStream::Data::operator==(const Data& other) const
{
    return m_revision == other.m_revision && m_used == other.m_used && m_offset == other.m_offset
        && m_length == other.m_length && m_hash == other.m_hash;
}

QDataStream& operator<<(QDataStream& out, const MapStream::Data& record)
{
    out.setByteOrder(QDataStream::LittleEndian);
    // The record has room for exactly one digest.
    QByteArray hash = record.hash().left(MapStream::Data::HashSize);
    // A shorter hash is filled up with zeros and comes back as 16 bytes, so the record read no
    // longer equals the one written.
    hash.append(QByteArray(MapStream::Data::HashSize - hash.size(), '\0'));
    out.writeRawData(hash.constData(), hash.size());
    // The signed casts keep the bits: revision 4294967295 goes out as -1 and is read back
    // unchanged into the unsigned field.
    out << static_cast<qint32>(record.revision()) << static_cast<qint8>(record.isUsed() ? 1 : 0)
        << static_cast<qint64>(record.offset()) << static_cast<qint32>(record.length());
    return out;
}

QDataStream& operator>>(QDataStream& in, MapStream::Data& record)
{
    in.setByteOrder(QDataStream::LittleEndian);
    QByteArray hash(MapStream::Data::HashSize, '\0');
    // When the map ends within the hash, the reads after it fail and set the stream status, which
    // MapStream::readRecord() checks.
    in.readRawData(hash.data(), hash.size());
    quint8 used = 0;
    in >> record.m_revision >> used >> record.m_offset >> record.m_length;
    record.m_hash = hash;
    record.m_used = used != 0;
    return in;
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
