#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QVariantMap>

class QFileInfo;

namespace NRQ {
namespace Cloud {
namespace Api {

/// What the system stores with an object about the local file it came from (compression,
/// source size, permissions, content type, encryption), converted to and from the flat
/// metadata map that connections carry with uploads and downloads.
class CloudFileMetaData
{
public:
    enum Content : int {
        NoContent = 0,
        Html = 1
    };

    /// How an object encrypted on its own is to be decrypted, and its ";"-separated text form.
    class Encryption
    {
    public:
        enum Version : int {
            Version1 = 1,
            Version2 = 2
        };

        Encryption();
        Encryption(Version version, qint64 size, const QString& algorithm, quint16 keyLength,
                   const QByteArray& iv, bool compression);
        /// Reads the text form; a first field other than 1 or 2 leaves the information
        /// not initialised. Throws Exception::InvalidData when a version 1 or 2 text lacks
        /// any of its five leading fields, or gives a size or key length that is negative
        /// or too large for its field.
        explicit Encryption(const QString& text);

        bool isInit() const;
        /// The text form; a null string when the information is not initialised.
        QString toString() const;

        Version version() const;
        /// Size of the content once decrypted and, where compressed, decompressed.
        qint64 size() const;
        const QString& algorithm() const;
        /// Key length in bytes.
        quint16 keyLength() const;
        const QByteArray& iv() const;
        bool compression() const;

    private:
        bool m_init = false;
        Version m_version = Version2;
        qint64 m_size = 0;
        QString m_algorithm;
        quint16 m_keyLength = 0;
        QByteArray m_iv;
        bool m_compression = false;
    };

    static const QString ContentEncoding;
    static const QString RealSize;
    static const QString FilePermissions;
    static const QString EncryptionHeader;
    static const QString ContentType;

    CloudFileMetaData();
    explicit CloudFileMetaData(const QFileInfo& fileInfo);
    /// Reads a provider's metadata map; may throw Exception::InvalidData for a malformed
    /// encryption text (see Encryption).
    explicit CloudFileMetaData(const QVariantMap& metaData);
    virtual ~CloudFileMetaData();

    /// The map to hand to a provider.
    QVariantMap metaData() const;

    /// True when the stored bytes or the encrypted content are gzip-compressed.
    bool useCompression() const;
    void setUseCompression(bool compression);
    bool useEncryption() const;

    qint64 realSize() const;
    void setRealSize(qint64 realSize);
    QFileDevice::Permissions permission() const;
    void setPermission(QFileDevice::Permissions permission);
    const Encryption& encryption() const;
    void setEncryption(const Encryption& encryption);
    Content contentType() const;

private:
    bool m_compression = false;
    qint64 m_realSize = 0;
    QFileDevice::Permissions m_permission = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    Encryption m_encryption;
    Content m_contentType = NoContent;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
