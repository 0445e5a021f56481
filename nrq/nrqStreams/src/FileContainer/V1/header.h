#pragma once

#include "Encryption/encryptorbase.h"
#include "FileContainer/V1/compressioninfo.h"
#include "FileContainer/V1/encryptioninfo.h"

#include <QByteArray>

#include <memory>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

/// The header of a version-1 container: signature "QuillmarshData  ",
/// version, flags, content size and the optional compression and encryption
/// records, all little-endian.
class Header
{
public:
    static const char Signature[];
    static constexpr int SignatureSize = 16;
    static constexpr qint32 DataCompressed = 2;
    static constexpr qint32 DataEncrypted = 4;

    /// A reader's header, filled by operator>>.
    explicit Header(const QByteArray& password);
    /// A writer's header; no encryption record for NoCipher.
    Header(Core::Encryption::Algorithm algorithm, const QByteArray& salt, bool useCompression,
           unsigned long long fileSize, const QByteArray& password);
    virtual ~Header();

    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;

    qint32 version() const;
    quint64 fileSize() const;
    CompressionInfo* compressionInfo() const;
    EncryptionInfo* encryptionInfo() const;
    /// An encryption record with a cipher.
    bool isEncrypted() const;
    /// The flags as read; bytes() rebuilds them from the records present.
    qint32 storedFlags() const;
    qint32 flags() const;

    virtual int getSize() const;
    virtual QByteArray byteArray() const;

    bool operator==(const Header& other) const;
    bool operator!=(const Header& other) const;

protected:
    Header(qint32 version, std::unique_ptr<EncryptionInfo> encryption);
    /// The rest of a writer's set-up, shared by both versions.
    void setUp(bool useCompression, quint64 fileSize);
    virtual std::unique_ptr<CompressionInfo> newCompressionInfo() const;

private:
    friend QDataStream& operator<<(QDataStream& out, const Header& header);
    friend QDataStream& operator>>(QDataStream& in, Header& header);

    qint32 m_version;
    qint32 m_reserved = 0;
    qint32 m_storedFlags = 0;
    quint64 m_fileSize = 0;
    std::unique_ptr<CompressionInfo> m_compression;
    std::unique_ptr<EncryptionInfo> m_encryption;
};

QDataStream& operator<<(QDataStream& out, const Header& header);
/// Throws NRQ::Exception::InvalidData for a wrong signature or version, an
/// unknown record value or a header cut short.
QDataStream& operator>>(QDataStream& in, Header& header);

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
