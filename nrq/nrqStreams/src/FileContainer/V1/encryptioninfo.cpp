/*
 * Keeps the encryption record of a container header and derives the master key from the password
 * with the salt and iteration count found there. A writer fills the record in the constructor; a
 * reader starts with only a password and fills the rest with the member operator<<. On disk the
 * cipher is split into a family byte and a key bit count, which correctedAlgorithm() joins again
 * after reading. The password and the master key are not written by this record.
 */
#include "FileContainer/V1/encryptioninfo.h"

#include "Encryption/key.h"
#include "Exception/exception.h"
#include "FileContainer/truncationcheck.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

namespace {

using Core::Encryption::Algorithm;

// These values are the on-disk family byte, so changing one makes existing containers unreadable.
enum StoredType : quint8 { TypeNone = 0, TypeDes = 1, TypeTripleDes = 2, TypeAes = 3 };
// The salt length is stored in a single byte.
constexpr int MaxSaltLength = 255;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::FileContainer", text);
}

// Drops the key size: all three AES variants become 3 and both Triple-DES variants 2. The key bits
// written next to it carry the difference.
quint8 storedType(Algorithm algorithm)
{
    switch (algorithm) {
    case Core::Encryption::Des:
        return TypeDes;
    case Core::Encryption::Des112:
    case Core::Encryption::Des3:
        return TypeTripleDes;
    case Core::Encryption::Aes128:
    case Core::Encryption::Aes192:
    case Core::Encryption::Aes256:
        return TypeAes;
    case Core::Encryption::NoCipher:
        break;
    }
    return TypeNone;
}

bool isTripleDes(Algorithm algorithm)
{
    return algorithm == Core::Encryption::Des112 || algorithm == Core::Encryption::Des3;
}

bool isAes(Algorithm algorithm)
{
    return algorithm == Core::Encryption::Aes128 || algorithm == Core::Encryption::Aes192
        || algorithm == Core::Encryption::Aes256;
}

} // namespace

EncryptionInfo::EncryptionInfo(const QByteArray& password)
    : m_password(password)
{
}

// An algorithm without a key length is turned into NoCipher. The key bits are computed from the
// member m_algorithm, not the argument, which relies on m_algorithm being declared before
// m_keyBits. A salt of 300 bytes is cut to its first 255 so that its length fits the stored byte.
EncryptionInfo::EncryptionInfo(Algorithm algorithm, const QByteArray& password, const QByteArray& salt)
    : m_password(password)
    , m_algorithm(Core::Encryption::Key::length(algorithm) > 0 ? algorithm : Core::Encryption::NoCipher)
    , m_keyBits(static_cast<quint16>(Core::Encryption::Key::length(m_algorithm) * 8))
    , m_kdfIteration(Core::Encryption::Key::ITERATION_SIMPLE)
    , m_kdfSalt(salt.left(MaxSaltLength))
{
}

EncryptionInfo::~EncryptionInfo() = default;

Algorithm EncryptionInfo::algorythm() const
{
    return m_algorithm;
}

quint16 EncryptionInfo::keyBits() const
{
    return m_keyBits;
}

int EncryptionInfo::kdfIteration() const
{
    return m_kdfIteration;
}

void EncryptionInfo::setKdfIteration(int iterations)
{
    m_kdfIteration = iterations;
    // The cached key belongs to the old count; dropping it makes the next masterKey() call derive
    // again.
    m_masterKey.clear();
}

const QByteArray& EncryptionInfo::kdfSalt() const
{
    return m_kdfSalt;
}

const QByteArray& EncryptionInfo::masterKey() const
{
    // An empty array means not yet derived. The result depends on the algorithm, salt and count,
    // so a reader must have read the record before the first call.
    if (m_masterKey.isEmpty())
        m_masterKey = Core::Encryption::Key::generateAdvanced(m_algorithm, m_password, m_kdfSalt, m_kdfIteration);
    return m_masterKey;
}

int EncryptionInfo::getSize() const
{
    // NoCipher is stored as the type byte alone. Otherwise the fixed part is type 1, mode 1,
    // padding 1, key bits 2, marker 1, iterations 4 and salt length 1, together 11 bytes; a
    // 16-byte salt gives 27. Keep this in step with operator>>.
    return m_algorithm == Core::Encryption::NoCipher ? 1 : 11 + m_kdfSalt.size();
}

bool EncryptionInfo::operator==(const EncryptionInfo& other) const
{
    // Compares only what is stored, so records with different passwords can be equal.
    return m_algorithm == other.m_algorithm && m_encryptionMode == other.m_encryptionMode
        && m_encryptionPadding == other.m_encryptionPadding && m_keyBits == other.m_keyBits
        && m_kdfMarker == other.m_kdfMarker && m_kdfIteration == other.m_kdfIteration
        && m_kdfSalt == other.m_kdfSalt;
}

bool EncryptionInfo::operator!=(const EncryptionInfo& other) const
{
    return !(*this == other);
}

// The member operators point the other way from the usual stream ones: record >> out writes and
// record << in reads.
QDataStream& EncryptionInfo::operator>>(QDataStream& out) const
{
    out.setByteOrder(QDataStream::LittleEndian);
    out << static_cast<qint8>(storedType(m_algorithm));
    if (m_algorithm == Core::Encryption::NoCipher)
        return out;
    out << static_cast<qint8>(m_encryptionMode) << static_cast<qint8>(m_encryptionPadding)
        << static_cast<qint16>(m_keyBits) << static_cast<qint8>(m_kdfMarker) << m_kdfIteration
        << static_cast<quint8>(m_kdfSalt.size());
    // Written raw because QDataStream's own QByteArray operator would put a 32-bit length in
    // front.
    out.writeRawData(m_kdfSalt.constData(), m_kdfSalt.size());
    return out;
}

QDataStream& EncryptionInfo::operator<<(QDataStream& in)
{
    in.setByteOrder(QDataStream::LittleEndian);
    quint8 type = 0;
    in >> type;
    throwIfTruncated(in);
    switch (type) {
    case TypeNone:
        m_algorithm = Core::Encryption::NoCipher;
        // Nothing follows the type byte in this case, so reading on would eat bytes that belong to
        // the data after the record.
        return in;
    case TypeDes:
        m_algorithm = Core::Encryption::Des;
        break;
    case TypeTripleDes:
        m_algorithm = Core::Encryption::Des3;
        break;
    case TypeAes:
        // Provisional, like the Triple-DES choice above: the key size is known only once the key
        // bits have been read.
        m_algorithm = Core::Encryption::Aes128;
        break;
    default:
        throw NRQ::Exception::InvalidData(tr("Unsupported encryption type %1").arg(type));
    }

    quint8 mode = 0;
    in >> mode;
    throwIfTruncated(in);
    if (mode != EncryptionMode)
        throw NRQ::Exception::InvalidData(tr("Unsupported encryption mode type %1").arg(mode));
    // The field order and widths must match operator>>. Padding, key bits and marker are kept as
    // read, so writing the record again gives the same values.
    quint8 saltLength = 0;
    in >> m_encryptionPadding >> m_keyBits >> m_kdfMarker >> m_kdfIteration >> saltLength;
    QByteArray salt(saltLength, '\0');
    in.readRawData(salt.data(), saltLength);
    throwIfTruncated(in);
    // Checked before any key is derived, since the count sets how long derivation takes; 1 and
    // 1000000 are both accepted.
    if (m_kdfIteration < 1 || m_kdfIteration > MaxKdfIteration)
        throw NRQ::Exception::InvalidData(tr("Unsupported key derivation iteration count %1").arg(m_kdfIteration));
    m_kdfSalt = salt;
    correctedAlgorithm(*this);
    return in;
}

int EncryptionInfo::getKeyLength(const EncryptionInfo& info)
{
    const quint16 keyLength = Core::Encryption::Key::length(info.m_algorithm);
    if (keyLength == 0)
        throw NRQ::Exception::InvalidData(tr("Invalid encryption type"));
    // Sized from the cipher's own key length, so odd key bits (112, 168)
    // cannot make the reader take a wrong number of bytes.
    const int block = isAes(info.m_algorithm) ? 16 : 8;
    // PKCS#7 always adds at least one byte, so an exact multiple gains a whole block. For AES-256
    // two 32-byte keys make 64 bytes, and (64 / 16 + 1) * 16 = 80.
    return (2 * keyLength / block + 1) * block;
}

// Changes the algorithm only and leaves the key bits as stored. AES with 192 bits becomes Aes192,
// and any count other than 256 or 192 becomes Aes128. For Triple-DES both 112 and 128 mean two
// keys, with or without parity bits, and other counts mean three. DES has one size and is left
// alone.
void EncryptionInfo::correctedAlgorithm(EncryptionInfo& info)
{
    if (isAes(info.m_algorithm)) {
        switch (info.m_keyBits) {
        case 256:
            info.m_algorithm = Core::Encryption::Aes256;
            break;
        case 192:
            info.m_algorithm = Core::Encryption::Aes192;
            break;
        default:
            info.m_algorithm = Core::Encryption::Aes128;
            break;
        }
    } else if (isTripleDes(info.m_algorithm)) {
        info.m_algorithm = (info.m_keyBits == 112 || info.m_keyBits == 128) ? Core::Encryption::Des112
                                                                            : Core::Encryption::Des3;
    }
}

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
