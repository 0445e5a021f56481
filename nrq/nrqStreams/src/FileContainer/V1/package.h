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

namespace FileContainer {
namespace V1 {

class Header;

/// Writes a version-1 container while it is read: header, IV, then the
/// content gzip-compressed and/or encrypted with the password-derived key.
/// Version 1 has no integrity check; prefer V2::Package for new data.
class Package : public Base
{
    Q_OBJECT

public:
    /// algorithm NoCipher for no encryption. DES and two-key Triple-DES are
    /// refused for new data (open fails); readers still read them.
    Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
            const QByteArray& password, bool useCompression, QObject* parent = nullptr);
    ~Package() override;

    bool atEnd() const override;
    QByteArray iv() const override;
    bool useCompression() const override;
    bool useEncryption() const override;
    bool init() override;

    const Header& header() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::unique_ptr<Header> m_header;
    QByteArray m_headerBytes;
    QSharedPointer<QBuffer> m_headerBuffer;
    QSharedPointer<CompressionStream> m_compression;
    QSharedPointer<EncryptionStream> m_encryption;
    QSharedPointer<JoinStream> m_join;
};

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
