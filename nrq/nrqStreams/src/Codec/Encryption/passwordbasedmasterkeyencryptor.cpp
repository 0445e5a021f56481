/*
 * Derives a master key from a password once, in the constructor, and uses it to wrap and unwrap a
 * data key. toStream pulls the data through a chain of buffer, encryption stream and HMAC stream,
 * and puts the IV in front. fromStream cuts the stored bytes apart by length, compares the code
 * and then decrypts. Both take the MAC key from hmacKey and must cover the same bytes in the same
 * order, IV before ciphertext, or no wrapped key could be opened again.
 */
#include "Codec/Encryption/passwordbasedmasterkeyencryptor.h"

#include "Codec/Hmacing/hmacsha256.h"
#include "Codec/Hmacing/instream.h"
#include "Codec/decryptionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>

namespace NRQ {
namespace Encryption {

namespace {

// Fixed for all time: every wrapped key depends on it. The stored form has no
// salt field, so it cannot vary per wrapping.
const unsigned char MasterSalt[16] = {0x5a, 0x1c, 0x93, 0x07, 0xe4, 0x2b, 0x68, 0xd1,
                                      0x3f, 0xa6, 0x0e, 0x74, 0xc9, 0x52, 0xb8, 0x8d};
// A wrapped data key is a few dozen bytes; nothing larger is ever read back.
constexpr qint64 MaxDataKey = 1024;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Encryption::PasswordBasedMasterKeyEncryptor", text);
}

QSharedPointer<QIODevice> readableBuffer(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    // Set before open, because QBuffer ignores new data while it is open.
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

PasswordBasedMasterKeyEncryptor::PasswordBasedMasterKeyEncryptor(Core::Encryption::Algorithm algorithm,
                                                                 const QByteArray& password)
    : m_algorithm(algorithm)
{
    // Checked before the derivation, so an unsupported algorithm fails without paying for the
    // iterations.
    if (Core::Encryption::Key::length(algorithm) == 0)
        throw NRQ::Exception::InvalidData(tr("Unsupported master key algorithm %1").arg(static_cast<int>(algorithm)));
    const QByteArray salt(reinterpret_cast<const char*>(MasterSalt), sizeof(MasterSalt));
    m_key = Core::Encryption::Key::generateAdvanced(algorithm, password, salt,
                                                    Core::Encryption::Key::ITERATION_ADVANCED);
}

const QByteArray& PasswordBasedMasterKeyEncryptor::key() const
{
    return m_key;
}

const QString& PasswordBasedMasterKeyEncryptor::errorString() const
{
    return m_errorString;
}

// Hashing gives the HMAC a key that differs from the cipher key without storing a second one.
// Changing this step would make every key wrapped so far fail its check.
QByteArray PasswordBasedMasterKeyEncryptor::hmacKey() const
{
    return QCryptographicHash::hash(m_key, QCryptographicHash::Sha256);
}

QByteArray PasswordBasedMasterKeyEncryptor::toStream(const QByteArray& dataKey) const
{
    m_errorString.clear();
    try {
        // No IV is passed in; the one in use is asked back from the stream below, both for the
        // HMAC and for the stored form.
        auto cipher = QSharedPointer<Stream::EncryptionStream>::create(readableBuffer(dataKey), m_algorithm, m_key,
                                                                       QByteArray(), Core::Encryption::Cbc);
        if (!cipher->open(QIODevice::ReadOnly))
            return QByteArray();
        Stream::Hmacing::InStream mac(cipher, hmacKey());
        if (!mac.open(QIODevice::ReadOnly))
            return QByteArray();
        // Must come before the first read, since the HMAC takes bytes in order and fromStream
        // recomputes it with the IV in front.
        mac.addData(cipher->iv());
        // The limit applies to what mac delivers, ciphertext and the 32-byte code together, which
        // leaves 992 bytes for the ciphertext.
        return cipher->iv() + Stream::SourceReader::readToEnd(mac, MaxDataKey);
    } catch (const NRQ::Exception::Base& error) {
        NrqDebug("NRS").error() << "Error on create master key encryptor:" << error.message();
        return QByteArray();
    }
}

QByteArray PasswordBasedMasterKeyEncryptor::fromStream(const QByteArray& stored) const
{
    m_errorString.clear();
    const int ivLength = Core::Encryption::Key::ivLength(m_algorithm);
    const int macLength = Stream::Hmacing::HmacSha256::Size;
    // Authenticate first: nothing unverified reaches the cipher.
    const QByteArray iv = stored.left(ivLength);
    // With an IV of 16 bytes and 96 stored bytes, the ciphertext is the 96 - 16 - 32 = 48 bytes
    // from offset 16. For shorter input the length can turn negative; wellFormed is tested first
    // below, so such a cut is never used.
    const QByteArray ciphertext = stored.mid(ivLength, stored.size() - ivLength - macLength);
    const bool wellFormed = stored.size() >= ivLength + macLength;
    if (!wellFormed
        || !Stream::Hmacing::HmacSha256::equal(Stream::Hmacing::HmacSha256::hash(hmacKey(), iv + ciphertext),
                                               stored.right(macLength))) {
        NrqDebug("NRS").error() << "Error on check hmac in master password";
        m_errorString = tr("Error on check hmac");
        return QByteArray();
    }

    try {
        Stream::DecryptionStream cipher(readableBuffer(ciphertext), m_algorithm, m_key, iv, Core::Encryption::Cbc);
        if (!cipher.open(QIODevice::ReadOnly))
            return QByteArray();
        return Stream::SourceReader::readToEnd(cipher, MaxDataKey);
    } catch (const NRQ::Exception::Base& error) {
        NrqDebug("NRS").error() << "Exception on decrypt master password, message:" << error.message();
        // The code matched by now, so this is a failure of the decryption itself and keeps its own
        // text.
        m_errorString = error.message();
        return QByteArray();
    }
}

} // namespace Encryption
} // namespace NRQ
