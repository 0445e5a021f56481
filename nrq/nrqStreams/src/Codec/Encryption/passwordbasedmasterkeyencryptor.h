#pragma once

#include "Encryption/encryptorbase.h"

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Encryption {

/// Derives a master key from a password and wraps or unwraps a data key
/// under it. The wrapped form (WrappedDataKey) is IV, CBC ciphertext of the
/// data key and an HMAC-SHA256 over both keyed with SHA-256 of the master key.
class PasswordBasedMasterKeyEncryptor
{
public:
    /// Derives the key (PBKDF2-HMAC-SHA1, 50000 iterations, a fixed salt).
    /// Throws NRQ::Exception::InvalidData for an algorithm without a cipher.
    PasswordBasedMasterKeyEncryptor(Core::Encryption::Algorithm algorithm, const QByteArray& password);

    const QByteArray& key() const;
    /// Why the last toStream or fromStream failed; empty after a success.
    const QString& errorString() const;

    /// The wrapped data key, with a fresh IV each call; empty on failure.
    QByteArray toStream(const QByteArray& dataKey) const;
    /// The data key; empty on failure. The HMAC is checked before anything
    /// is decrypted, so a wrong password reads "Error on check hmac".
    QByteArray fromStream(const QByteArray& stored) const;

private:
    QByteArray hmacKey() const;

    Core::Encryption::Algorithm m_algorithm;
    QByteArray m_key;
    mutable QString m_errorString;
};

} // namespace Encryption
} // namespace NRQ
