/*
 * Reads and writes the version-1 encryption record with the wrapped key bytes appended to it.
 * Those bytes carry no length field: the reader derives their count from the record it has just
 * parsed, so the version-1 part must come first in both directions. Without a cipher the key block
 * is absent from the stream.
 */
#include "FileContainer/V2/encryptioninfo.h"

#include "Encryption/key.h"
#include "FileContainer/truncationcheck.h"

#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

EncryptionInfo::EncryptionInfo(const QByteArray& password)
    : V1::EncryptionInfo(password)
{
}

EncryptionInfo::EncryptionInfo(Core::Encryption::Algorithm algorithm, const QByteArray& password,
                               const QByteArray& salt)
    : V1::EncryptionInfo(algorithm, password, salt)
{
    m_kdfIteration = Core::Encryption::Key::ITERATION_ADVANCED;
}

EncryptionInfo::~EncryptionInfo() = default;

const QByteArray& EncryptionInfo::cryptedKey() const
{
    return m_cryptedKey;
}

void EncryptionInfo::setCryptedKey(const QByteArray& key)
{
    m_cryptedKey = key;
}

int EncryptionInfo::getSize() const
{
    // Grows once setCryptedKey() has run, so a size taken before the keys are wrapped is too
    // small.
    return V1::EncryptionInfo::getSize() + m_cryptedKey.size();
}

bool EncryptionInfo::operator==(const EncryptionInfo& other) const
{
    return V1::EncryptionInfo::operator==(other) && m_cryptedKey == other.m_cryptedKey;
}

QDataStream& EncryptionInfo::operator>>(QDataStream& out) const
{
    V1::EncryptionInfo::operator>>(out);
    if (m_algorithm != Core::Encryption::NoCipher)
        out.writeRawData(m_cryptedKey.constData(), m_cryptedKey.size());
    return out;
}

QDataStream& EncryptionInfo::operator<<(QDataStream& in)
{
    V1::EncryptionInfo::operator<<(in);
    if (m_algorithm == Core::Encryption::NoCipher) {
        m_cryptedKey.clear();
        return in;
    }
    QByteArray wrapped(getKeyLength(*this), '\0');
    in.readRawData(wrapped.data(), wrapped.size());
    throwIfTruncated(in);
    // Assigned only after the truncation check, so a short read does not replace the stored key
    // bytes.
    m_cryptedKey = wrapped;
    return in;
}

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
