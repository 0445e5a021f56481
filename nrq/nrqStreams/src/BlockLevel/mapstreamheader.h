#pragma once

#include "BlockLevel/mapstream.h"

#include <QByteArray>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// The header of a block-level map: format version, compression and
/// encryption codes, revision, file length, block size and the wrapped data
/// key (key padding) of an encrypted map. Little-endian, 542 bytes at version 4.
class MapStream::Header
{
public:
    static const char Signature[];
    static constexpr int SignatureSize = 10;
    static constexpr qint32 CurrentVersion = 4;
    static constexpr quint16 KeyPaddingSize = 256;
    static constexpr quint16 HeaderFreeSpace = 255;
    static constexpr quint32 DefaultBlockSize = 131072;
    // A read buffer of one block is allocated: larger stored sizes are damage.
    static constexpr quint32 MaxBlockSize = 64 * 1024 * 1024;
    // Room for the key padding inside its area (behind a marker and a length).
    static constexpr int KeyPaddingRoom = 251;

    Header();

    qint32 version() const;
    Core::Compression::Algorithm compressionAlgorith() const;
    Core::Encryption::Algorithm encryptionAlgorithm() const;
    quint8 hashAlgorithm() const;
    quint32 revision() const;
    quint64 length() const;
    /// A stored 0 stands for the default block size.
    quint32 blockSize() const;
    const QByteArray& keyPadding() const;
    quint32 fullBackupType() const;
    quint64 blockCount() const;
    bool useHeaderEncryptionAes256() const;

    /// Keeps only what the map can record: gzip and block LZ4 (else none).
    void setCompressionAlgorithm(Core::Compression::Algorithm algorithm);
    /// Keeps only the AES sizes (else none).
    void setEncryptionAlgorithm(Core::Encryption::Algorithm algorithm);
    void setRevison(quint32 revision);
    bool setBlockSize(quint32 size);
    void setKeyPadding(const QByteArray& keyPadding);
    void setUseHeaderEncryptionAes256(bool on);

    void addLengthByte(quint64 n);
    void incrementBlock();
    void incrementrevision();

    /// Takes over the settings of a previous revision's header (block size,
    /// codes, key padding, revision, flags), not its length. The version is
    /// kept: the records already follow this header's layout.
    void init(const Header& other);
    quint64 calculateBlockCount();
    quint16 calculateHeaderSize();

private:
    friend QDataStream& operator<<(QDataStream& out, const Header& header);
    friend QDataStream& operator>>(QDataStream& in, Header& header);

    qint32 m_version = CurrentVersion;
    quint8 m_compression = 0;
    quint8 m_encryption = 0;
    quint8 m_hashAlgorithm = 0;
    quint32 m_revision = 0;
    quint64 m_length = 0;
    quint32 m_blockSize = DefaultBlockSize;
    QByteArray m_keyPadding;
    quint32 m_fullBackupType = 0;
    quint16 m_headerSize = 0;
    quint64 m_blockCount = 0;
    bool m_useHeaderEncryptionAes256 = true;
};

/// Throws NRQ::Exception::InvalidData for a key padding that does not fit its area.
QDataStream& operator<<(QDataStream& out, const MapStream::Header& header);
/// Throws NRQ::Exception::InvalidData for a wrong signature, an unknown
/// version, a block size or key padding length outside its bounds, or a
/// header cut short.
QDataStream& operator>>(QDataStream& in, MapStream::Header& header);

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
