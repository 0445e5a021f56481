#pragma once

#include "Encryption/encryptoraes.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// AES encryptor recorded as AES-256; the cipher itself takes any valid AES key length.
class EncryptorAes256 : public EncryptorAes
{
public:
    static constexpr quint16 KeyLength = 32;

    EncryptorAes256(bool encrypt, Type type);
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
