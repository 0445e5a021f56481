#pragma once

#include "Encryption/encryptorbase.h"

#include <QByteArray>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

/// The encryption record of a container header: cipher family, key bits and
/// the key derivation (PBKDF2-HMAC-SHA1 iteration count and salt) of the
/// password-derived master key.
class EncryptionInfo
{
public:
    static constexpr quint8 EncryptionMode = 1;
    static constexpr quint8 EncryptionPadding = 2;
    // Beyond this a stored count would stall the reader for minutes.
    static constexpr int MaxKdfIteration = 1000000;

    /// A reader's record: no cipher until one is read.
    explicit EncryptionInfo(const QByteArray& password);
    /// A writer's record with 1000 iterations (the version-1 count).
    EncryptionInfo(Core::Encryption::Algorithm algorithm, const QByteArray& password, const QByteArray& salt);
    virtual ~EncryptionInfo();

    Core::Encryption::Algorithm algorythm() const;
    quint16 keyBits() const;
    int kdfIteration() const;
    void setKdfIteration(int iterations);
    const QByteArray& kdfSalt() const;
    /// Derived on first use and kept.
    const QByteArray& masterKey() const;

    virtual int getSize() const;
    virtual bool operator==(const EncryptionInfo& other) const;
    bool operator!=(const EncryptionInfo& other) const;
    /// Writes the record.
    virtual QDataStream& operator>>(QDataStream& out) const;
    /// Reads the record; throws NRQ::Exception::InvalidData for values the
    /// format does not know or a record cut short.
    virtual QDataStream& operator<<(QDataStream& in);

    /// Length of the wrapped keys of a version-2 record: twice the key
    /// length, PKCS#7-padded to the cipher's block.
    static int getKeyLength(const EncryptionInfo& info);
    /// Picks the key size within the stored cipher family from the key bits.
    static void correctedAlgorithm(EncryptionInfo& info);

protected:
    QByteArray m_password;
    mutable QByteArray m_masterKey;
    Core::Encryption::Algorithm m_algorithm = Core::Encryption::NoCipher;
    quint8 m_encryptionMode = EncryptionMode;
    quint8 m_encryptionPadding = EncryptionPadding;
    quint16 m_keyBits = 0;
    quint8 m_kdfMarker = 1;
    qint32 m_kdfIteration = 0;
    QByteArray m_kdfSalt;
};

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
