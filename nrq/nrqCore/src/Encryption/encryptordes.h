#pragma once

#include "Encryption/encryptorbase.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// Encrypts or decrypts a stream with single DES (8-byte key, 8-byte blocks).
class EncryptorDes : public EncryptorBase
{
public:
    static constexpr quint16 KeyLength = 8;
    static constexpr quint16 IvLength = 8;

    EncryptorDes(bool encrypt, Type type);

    bool init() override;

protected:
    void generateIv() override;
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
