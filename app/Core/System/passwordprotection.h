#pragma once

#include <QByteArray>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace System {

/// Protects a secret the application stores: AES-128-CBC under the key derived from the
/// local key text, a fresh random IV in front of the ciphertext. Decrypting takes the IV
/// from the first 16 bytes. Empty when the cipher cannot be set up or the data is not a
/// protected value; ok (when given) tells an empty result from a failure.
QByteArray cryptPassword(const QByteArray& data, bool encrypt, bool* ok = nullptr);

/// Whether the bytes have the form of a protected value: a 16-byte IV and at least one
/// whole 16-byte cipher block.
bool hasProtectedForm(const QByteArray& bytes);

} // namespace System

/// Base64 text of the protected form of the plain bytes.
QByteArray encryptPassword(const QByteArray& plain);
/// The plain bytes of a protected Base64 text; empty (ok false) when it does not decrypt.
QByteArray decryptPassword(const QByteArray& text, bool* ok = nullptr);
/// Whether a stored text is Base64 of the protected form (it may still fail to decrypt).
bool isProtectedText(const QByteArray& text);

} // namespace Core
} // namespace Skovel
} // namespace NRQ
