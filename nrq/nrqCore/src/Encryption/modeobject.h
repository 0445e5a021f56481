#pragma once

// Internal to the encryptor sources: builds the Crypto++ mode object of one
// block cipher. Not for use outside libnrqCore (Crypto++ is a private dependency).

#include "Encryption/encryptorbase.h"

#include <crypto++/modes.h>

#include <memory>

namespace NRQ {
namespace Core {
namespace Encryption {

template <class Cipher>
CryptoPP::StreamTransformation* createModeObject(bool encrypt, Type type,
                                                 const QByteArray& key, const QByteArray& iv)
{
    const auto* keyBytes = reinterpret_cast<const CryptoPP::byte*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const CryptoPP::byte*>(iv.constData());
    const size_t keySize = static_cast<size_t>(key.size());
    const size_t ivSize = static_cast<size_t>(iv.size());

    // The explicit IV length lets the cipher refuse a short IV instead of
    // reading past its end.
    switch (type) {
    case Cbc:
        if (encrypt) {
            auto mode = std::make_unique<typename CryptoPP::CBC_Mode<Cipher>::Encryption>();
            mode->SetKeyWithIV(keyBytes, keySize, ivBytes, ivSize);
            return mode.release();
        } else {
            auto mode = std::make_unique<typename CryptoPP::CBC_Mode<Cipher>::Decryption>();
            mode->SetKeyWithIV(keyBytes, keySize, ivBytes, ivSize);
            return mode.release();
        }
    case Ecb:
        if (encrypt) {
            auto mode = std::make_unique<typename CryptoPP::ECB_Mode<Cipher>::Encryption>();
            mode->SetKey(keyBytes, keySize);
            return mode.release();
        } else {
            auto mode = std::make_unique<typename CryptoPP::ECB_Mode<Cipher>::Decryption>();
            mode->SetKey(keyBytes, keySize);
            return mode.release();
        }
    }
    return nullptr;
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
