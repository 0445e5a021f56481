#include "Encryption/key.h"

#include "Encryption/encryptoraes.h"
#include "Encryption/encryptoraes128.h"
#include "Encryption/encryptoraes192.h"
#include "Encryption/encryptoraes256.h"
#include "Encryption/encryptordes.h"
#include "Encryption/encryptordes112.h"
#include "Encryption/encryptordes3.h"

#include <crypto++/osrng.h>
#include <crypto++/pwdbased.h>
#include <crypto++/secblock.h>
#include <crypto++/sha.h>

namespace NRQ {
namespace Core {
namespace Encryption {

namespace {

const CryptoPP::byte* bytes(const QByteArray& data)
{
    return reinterpret_cast<const CryptoPP::byte*>(data.constData());
}

constexpr int DefaultSaltLength = 8;
constexpr unsigned int LocalIterations = 100;
constexpr int LocalKeyLength = 16;

} // namespace

QByteArray Key::generate(Algorithm algorithm, const QByteArray& password,
                         const QByteArray& salt, int iterations)
{
    const quint16 outputLength = length(algorithm);
    if (outputLength == 0)
        return QByteArray();

    const QByteArray usedSalt = salt.isEmpty() ? QByteArray(DefaultSaltLength, '\0') : salt;
    const unsigned int rounds = iterations < 1 ? 1u : static_cast<unsigned int>(iterations);

    QByteArray derived(outputLength, '\0');
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> pbkdf;
    pbkdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(derived.data()), derived.size(), 0,
                    bytes(password), static_cast<size_t>(password.size()),
                    bytes(usedSalt), static_cast<size_t>(usedSalt.size()), rounds, 0);
    return derived;
}

QByteArray Key::generateAdvanced(Algorithm algorithm, const QByteArray& password,
                                 const QByteArray& salt, int iterations)
{
    return generate(algorithm, password, salt, iterations);
}

QByteArray Key::generateSimple(Algorithm algorithm, const QByteArray& password)
{
    return generate(algorithm, password, QByteArray(), ITERATION_SIMPLE);
}

QByteArray Key::generateLocal(const QByteArray& text)
{
    CryptoPP::SecByteBlock digest(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::PKCS5_PBKDF1<CryptoPP::SHA1> pbkdf;
    pbkdf.DeriveKey(digest.data(), digest.size(), 0, bytes(text), static_cast<size_t>(text.size()),
                    nullptr, 0, LocalIterations, 0);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), LocalKeyLength);
}

QString Key::name(Algorithm algorithm)
{
    switch (algorithm) {
    case Des:
        return QStringLiteral("DES");
    case Des112:
    case Des3:
        return QStringLiteral("TripleDES");
    case Aes128:
    case Aes192:
    case Aes256:
        return QStringLiteral("AES");
    case NoCipher:
        break;
    }
    return QStringLiteral("NO");
}

Algorithm Key::algorithmFromName(const QString& name, int keyLength)
{
    if (name == QLatin1String("AES")) {
        switch (keyLength) {
        case EncryptorAes128::KeyLength:
            return Aes128;
        case EncryptorAes192::KeyLength:
            return Aes192;
        case EncryptorAes256::KeyLength:
            return Aes256;
        default:
            return NoCipher;
        }
    }
    if (name == QLatin1String("DES"))
        return keyLength == EncryptorDes::KeyLength ? Des : NoCipher;
    if (name == QLatin1String("TripleDES")) {
        if (keyLength == EncryptorDes112::KeyLength)
            return Des112;
        if (keyLength == EncryptorDes3::KeyLength)
            return Des3;
    }
    return NoCipher;
}

quint16 Key::length(Algorithm algorithm)
{
    switch (algorithm) {
    case Des:
        return EncryptorDes::KeyLength;
    case Des112:
        return EncryptorDes112::KeyLength;
    case Des3:
        return EncryptorDes3::KeyLength;
    case Aes128:
        return EncryptorAes128::KeyLength;
    case Aes192:
        return EncryptorAes192::KeyLength;
    case Aes256:
        return EncryptorAes256::KeyLength;
    case NoCipher:
        break;
    }
    return 0;
}

quint16 Key::ivLength(Algorithm algorithm)
{
    switch (algorithm) {
    case Des:
        return EncryptorDes::IvLength;
    case Des112:
        return EncryptorDes112::IvLength;
    case Des3:
        return EncryptorDes3::IvLength;
    case Aes128:
    case Aes192:
    case Aes256:
        return EncryptorAes::IvLength;
    case NoCipher:
        break;
    }
    return 0;
}

QByteArray Key::random(quint16 size)
{
    if (size == 0)
        return QByteArray();
    // SecByteBlock wipes its memory when it is freed.
    CryptoPP::SecByteBlock buffer(size);
    CryptoPP::OS_GenerateRandomBlock(false, buffer.data(), buffer.size());
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(buffer.size()));
}

QByteArray Key::randomKey(Algorithm algorithm)
{
    return random(length(algorithm));
}

QByteArray Key::randomSalt()
{
    return random(DefaultSaltLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
