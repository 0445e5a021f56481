#pragma once

#include "Encryption/encryptorbase.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// Encrypts or decrypts a stream with three-key Triple-DES, DES-EDE3 (24-byte key, 8-byte blocks).
class EncryptorDes3 : public EncryptorBase
{
public:
    static constexpr quint16 KeyLength = 24;
    static constexpr quint16 IvLength = 8;

    EncryptorDes3(bool encrypt, Type type);

    bool init() override;

protected:
    void generateIv() override;
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
