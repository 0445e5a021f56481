#pragma once

#include "Encryption/encryptoraes.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// AES encryptor recorded as AES-192; the cipher itself takes any valid AES key length.
class EncryptorAes192 : public EncryptorAes
{
public:
    static constexpr quint16 KeyLength = 24;

    EncryptorAes192(bool encrypt, Type type);
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
