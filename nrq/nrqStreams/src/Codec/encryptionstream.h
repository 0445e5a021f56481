#pragma once

#include "Encryption/encryptorbase.h"
#include "Stream/istreamread.h"

#include <memory>

namespace NRQ {
namespace Stream {

/// The ciphertext of its source (DES, Triple-DES or AES; CBC or ECB; PKCS#7).
/// Given an empty IV in CBC mode it draws a random one, readable with iv().
/// A failed read sets the error string and throws Exception::ErrorOperation.
class EncryptionStream : public IStreamRead
{
    Q_OBJECT

public:
    /// Throws NRQ::Exception::InvalidData for an algorithm without a cipher
    /// or a key or IV the cipher refuses.
    EncryptionStream(QSharedPointer<QIODevice> source, Core::Encryption::Algorithm algorithm,
                     const QByteArray& key, const QByteArray& iv, Core::Encryption::Type type,
                     QObject* parent = nullptr);
    ~EncryptionStream() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    qint64 size() const override;
    bool atEnd() const override;

    const QByteArray& iv() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    EncryptionStream(QSharedPointer<QIODevice> source, std::unique_ptr<Core::Encryption::EncryptorBase> encryptor,
                     QObject* parent);

    std::unique_ptr<Core::Encryption::EncryptorBase> m_encryptor;
};

} // namespace Stream
} // namespace NRQ
