/*
 * Keeps the map header as the raw codes of the format, translates them to and from the program's
 * algorithms, and streams them in a layout that grows with the version: the hash algorithm from 2,
 * the key padding area from 3, the full backup type from 4. The two stream operators must test the
 * same versions in the same order. The block count is not stored; a reader derives it from the
 * length and block size. A bad signature, version, size or early end stops the read with
 * InvalidData.
 */
#include "BlockLevel/mapstreamheader.h"

#include "Exception/exception.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QtEndian>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

const char MapStream::Header::Signature[] = "TKV_BITMAP";

namespace {

// The codes the map stores for compression and encryption.
enum CompressionCode : quint8 { NoCompressionCode = 0, GzipCode = 1, Lz4Code = 3 };
// The AES codes must stay adjacent, as operator<< tests them as a range.
enum EncryptionCode : quint8 { NoEncryptionCode = 0, Aes128Code = 1, Aes192Code = 2, Aes256Code = 3 };

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::BlockLevel::MapStream", text);
}

// A failed QDataStream read leaves 0 behind and does not throw, so this runs before values just
// read are relied on.
void throwIfTruncated(const QDataStream& in)
{
    if (in.status() != QDataStream::Ok)
        throw NRQ::Exception::InvalidData(tr("Map header is truncated"));
}

} // namespace

MapStream::Header::Header() = default;

qint32 MapStream::Header::version() const
{
    return m_version;
}

Core::Compression::Algorithm MapStream::Header::compressionAlgorith() const
{
    switch (m_compression) {
    case GzipCode:
        return Core::Compression::Gzip;
    case Lz4Code:
        return Core::Compression::Lz4;
    default:
        return Core::Compression::NoCompression;
    }
}

Core::Encryption::Algorithm MapStream::Header::encryptionAlgorithm() const
{
    switch (m_encryption) {
    case Aes128Code:
        return Core::Encryption::Aes128;
    case Aes192Code:
        return Core::Encryption::Aes192;
    case Aes256Code:
        return Core::Encryption::Aes256;
    default:
        return Core::Encryption::NoCipher;
    }
}

quint8 MapStream::Header::hashAlgorithm() const
{
    return m_hashAlgorithm;
}

quint32 MapStream::Header::revision() const
{
    return m_revision;
}

quint64 MapStream::Header::length() const
{
    return m_length;
}

quint32 MapStream::Header::blockSize() const
{
    // calculateBlockCount() divides by this result, so a stored 0 does not become the divisor.
    return m_blockSize == 0 ? DefaultBlockSize : m_blockSize;
}

const QByteArray& MapStream::Header::keyPadding() const
{
    return m_keyPadding;
}

quint32 MapStream::Header::fullBackupType() const
{
    return m_fullBackupType;
}

quint64 MapStream::Header::blockCount() const
{
    return m_blockCount;
}

bool MapStream::Header::useHeaderEncryptionAes256() const
{
    return m_useHeaderEncryptionAes256;
}

// Anything but gzip and LZ4 is recorded as none without an error, so the caller has to rule out
// other algorithms first.
void MapStream::Header::setCompressionAlgorithm(Core::Compression::Algorithm algorithm)
{
    switch (algorithm) {
    case Core::Compression::Gzip:
        m_compression = GzipCode;
        break;
    case Core::Compression::Lz4:
        m_compression = Lz4Code;
        break;
    default:
        m_compression = NoCompressionCode;
        break;
    }
}

void MapStream::Header::setEncryptionAlgorithm(Core::Encryption::Algorithm algorithm)
{
    switch (algorithm) {
    case Core::Encryption::Aes128:
        m_encryption = Aes128Code;
        break;
    case Core::Encryption::Aes192:
        m_encryption = Aes192Code;
        break;
    case Core::Encryption::Aes256:
        m_encryption = Aes256Code;
        break;
    default:
        m_encryption = NoEncryptionCode;
        break;
    }
}

void MapStream::Header::setRevison(quint32 revision)
{
    m_revision = revision;
}

bool MapStream::Header::setBlockSize(quint32 size)
{
    m_blockSize = size;
    return true;
}

void MapStream::Header::setKeyPadding(const QByteArray& keyPadding)
{
    m_keyPadding = keyPadding;
}

void MapStream::Header::setUseHeaderEncryptionAes256(bool on)
{
    m_useHeaderEncryptionAes256 = on;
}

// The block count is raised separately by incrementBlock(). Only the length reaches the map, and a
// reader works out from it how many records to expect, so n has to be the plain size of a block,
// not its stored size.
void MapStream::Header::addLengthByte(quint64 n)
{
    m_length += n;
}

void MapStream::Header::incrementBlock()
{
    ++m_blockCount;
}

void MapStream::Header::incrementrevision()
{
    ++m_revision;
}

// Takes over the settings of another header but keeps this one's length and version. The revision
// is overwritten too, so a new number has to be set or incremented afterwards.
void MapStream::Header::init(const Header& other)
{
    m_blockSize = other.blockSize();
    m_compression = other.m_compression;
    m_encryption = other.m_encryption;
    m_fullBackupType = other.m_fullBackupType;
    m_hashAlgorithm = other.m_hashAlgorithm;
    m_keyPadding = other.m_keyPadding;
    m_revision = other.m_revision;
    m_useHeaderEncryptionAes256 = other.m_useHeaderEncryptionAes256;
    calculateBlockCount();
}

// Rounds up for a short last block: length 150000 with 65536-byte blocks gives 2 + 1 = 3, 131072
// gives 2 and 0 gives 0.
quint64 MapStream::Header::calculateBlockCount()
{
    const quint64 size = blockSize();
    m_blockCount = m_length / size + (m_length % size != 0 ? 1 : 0);
    return m_blockCount;
}

quint16 MapStream::Header::calculateHeaderSize()
{
    m_headerSize = m_version > 1 ? 542 : 541;
    return m_headerSize;
}

QDataStream& operator<<(QDataStream& out, const MapStream::Header& header)
{
    using Header = MapStream::Header;
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(Header::Signature, Header::SignatureSize);
    // Every AES size is stored as AES-256: the cipher takes its key size from the data key.
    const quint8 encryption = header.m_encryption >= Aes128Code && header.m_encryption <= Aes256Code ? Aes256Code : 0;
    // A header set to AES-128 therefore reads back as AES-256.
    out << static_cast<qint8>(header.m_version & 0xFF) << static_cast<qint8>(header.m_compression)
        << static_cast<qint8>(encryption);
    if (header.m_version >= 2)
        out << static_cast<qint8>(header.m_hashAlgorithm);
    out << static_cast<qint32>(header.m_revision) << static_cast<qint64>(header.m_length)
        << static_cast<qint32>(header.m_blockSize);
    if (header.m_version >= 3) {
        QByteArray area(Header::KeyPaddingSize, '\0');
        // Without encryption or padding the area stays zero but keeps its full size, so the fields
        // after it do not move.
        if (!header.m_keyPadding.isEmpty() && header.m_encryption != 0) {
            const int length = header.m_keyPadding.size();
            if (length > Header::KeyPaddingRoom)
                throw NRQ::Exception::InvalidData(tr("Key padding of %1 bytes does not fit the map header").arg(length));
            // Byte 0 marks the padding as present, bytes 1 to 4 hold its length and the padding
            // starts at 5: 300 bytes give 01 2C 01 00 00. The limit above keeps replace() from
            // growing the area.
            area[0] = 1;
            qToLittleEndian<qint32>(length, area.data() + 1);
            area.replace(5, length, header.m_keyPadding);
        }
        out.writeRawData(area.constData(), area.size());
        if (header.m_version >= 4)
            out << static_cast<qint8>(header.m_fullBackupType & 0xFF);
    }
    const QByteArray freeSpace(Header::HeaderFreeSpace, '\0');
    out.writeRawData(freeSpace.constData(), freeSpace.size());
    return out;
}

QDataStream& operator>>(QDataStream& in, MapStream::Header& header)
{
    using Header = MapStream::Header;
    in.setByteOrder(QDataStream::LittleEndian);
    char signature[Header::SignatureSize] = {};
    // A source too short for the signature is reported here as a mismatch, not as truncated.
    if (in.readRawData(signature, Header::SignatureSize) != Header::SignatureSize
        || QByteArray(signature, Header::SignatureSize) != QByteArray(Header::Signature))
        throw NRQ::Exception::InvalidData(tr("BitmapHeader Signatures not equal"));

    quint8 version = 0;
    in >> version;
    // A missing version byte would otherwise pass as version 0.
    throwIfTruncated(in);
    if (version > Header::CurrentVersion)
        throw NRQ::Exception::InvalidData(
            tr("Unknown header version %1. Last known version is a %2").arg(version).arg(Header::CurrentVersion));
    header.m_version = version;
    in >> header.m_compression >> header.m_encryption;
    if (version >= 2)
        in >> header.m_hashAlgorithm;
    in >> header.m_revision >> header.m_length >> header.m_blockSize;
    throwIfTruncated(in);
    // A size of 0 passes, since blockSize() replaces it with the default.
    if (header.m_blockSize > Header::MaxBlockSize)
        throw NRQ::Exception::InvalidData(tr("Invalid map block size %1").arg(header.m_blockSize));

    if (version >= 3) {
        QByteArray area(Header::KeyPaddingSize, '\0');
        in.readRawData(area.data(), area.size());
        throwIfTruncated(in);
        if (header.m_encryption != 0) {
            // The encryption code decides whether this is read, not the mark in byte 0; an
            // encrypted map stored without padding has length 0 and gets an empty one.
            const qint32 length = qFromLittleEndian<qint32>(area.constData() + 1);
            if (length < 0 || length > Header::KeyPaddingRoom)
                throw NRQ::Exception::InvalidData(tr("Invalid key padding length %1").arg(length));
            header.m_keyPadding = area.mid(5, length);
            // operator<< stores neither of these codes, so a map it wrote does not come this way.
            if (header.m_encryption == Aes128Code || header.m_encryption == Aes192Code)
                header.m_useHeaderEncryptionAes256 = false;
        } else {
            // Here keyPadding() returns the whole area; with encryption code 0, operator<< does
            // not write it back.
            header.m_keyPadding = area;
        }
        // The map holds one byte for a wider field, so the value goes through a quint8; version 3
        // has no such byte and gets 0.
        quint8 fullBackupType = 0;
        if (version >= 4)
            in >> fullBackupType;
        header.m_fullBackupType = fullBackupType;
    } else {
        header.m_fullBackupType = 0;
    }
    // Moves past the zeros that operator<< puts after the fields, so that the first record comes
    // next.
    in.skipRawData(Header::HeaderFreeSpace);
    throwIfTruncated(in);
    header.calculateHeaderSize();
    header.calculateBlockCount();
    return in;
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
