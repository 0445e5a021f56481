#pragma once

#include "Encryption/encryptoraes.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// AES encryptor recorded as AES-128; the cipher itself takes any valid AES key length.
class EncryptorAes128 : public EncryptorAes
{
public:
    static constexpr quint16 KeyLength = 16;

    EncryptorAes128(bool encrypt, Type type);
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
