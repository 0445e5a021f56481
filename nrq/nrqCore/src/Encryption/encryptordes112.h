#pragma once

#include "Encryption/encryptorbase.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// Encrypts or decrypts a stream with two-key Triple-DES, DES-EDE2 (16-byte key, 8-byte blocks).
class EncryptorDes112 : public EncryptorBase
{
public:
    static constexpr quint16 KeyLength = 16;
    static constexpr quint16 IvLength = 8;

    EncryptorDes112(bool encrypt, Type type);

    bool init() override;

protected:
    void generateIv() override;
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
