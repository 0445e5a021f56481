#pragma once

#include "Encryption/encryptorbase.h"
#include "FileContainer/base.h"

#include <memory>

class QBuffer;

namespace NRQ {
namespace Stream {

class CompressionStream;
class EncryptionStream;
class JoinStream;

namespace Hmacing {
class InStream;
}

namespace FileContainer {
namespace V2 {

class Header;

/// Writes a version-2 container while it is read: header with the data and
/// MAC keys wrapped under the password key, header MAC, IV, the content
/// gzip-compressed and/or encrypted with the data key, and a trailing MAC.
class Package : public Base
{
    Q_OBJECT

public:
    /// algorithm NoCipher for no encryption. DES and two-key Triple-DES are
    /// refused for new data (open fails); readers still read them.
    Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
            const QByteArray& password, bool useCompression, QObject* parent = nullptr);
    /// Reproducible output: the given IV, salt (a random one when empty) and
    /// key material (data key then MAC key, each the algorithm's key length;
    /// random keys when empty).
    Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
            const QByteArray& password, bool useCompression, const QByteArray& iv, const QByteArray& salt,
            const QByteArray& keyMaterial, QObject* parent = nullptr);
    ~Package() override;

    bool atEnd() const override;
    QByteArray iv() const override;
    bool useCompression() const override;
    bool useEncryption() const override;
    bool init() override;

    /// Data key followed by MAC key, once opened (or as given).
    const QByteArray& encryptionKey() const;
    const QByteArray& salt() const;
    const Header& header() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    bool wrapKeys();

    std::unique_ptr<Header> m_header;
    QByteArray m_headerBytes;
    QByteArray m_iv;
    QByteArray m_keyMaterial;
    QByteArray m_salt;
    QSharedPointer<JoinStream> m_join;
    QSharedPointer<QBuffer> m_headerBuffer;
    QSharedPointer<Hmacing::InStream> m_hmac;
    QSharedPointer<EncryptionStream> m_encryption;
    QSharedPointer<CompressionStream> m_compression;
};

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
