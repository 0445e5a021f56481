#pragma once

#include "Encryption/encryptorbase.h"

#include <QByteArray>
#include <QSharedPointer>

#include <memory>

class QIODevice;

namespace NRQ {
namespace Stream {
namespace Encryption {

/// What the encryption and decryption streams share: a keyed cipher object
/// and reads whose failures become ErrorOperation with the stream's texts.
class CipherSupport
{
public:
    CipherSupport() = delete;

    /// A keyed cipher over the source. Throws NRQ::Exception::InvalidData
    /// for an algorithm or mode without a cipher, or a key or IV the cipher
    /// refuses.
    static std::unique_ptr<Core::Encryption::EncryptorBase> create(QSharedPointer<QIODevice> source,
                                                                  Core::Encryption::Algorithm algorithm,
                                                                  bool encrypt, const QByteArray& key,
                                                                  const QByteArray& iv,
                                                                  Core::Encryption::Type type);

    /// One read of the cipher. Only 0 at the cipher's end: a source that
    /// gives nothing before its end fails. Throws ErrorOperation on failure.
    static qint64 read(Core::Encryption::EncryptorBase& cipher, QIODevice* source, char* data, qint64 maxSize,
                       bool encrypt);
};

} // namespace Encryption
} // namespace Stream
} // namespace NRQ
