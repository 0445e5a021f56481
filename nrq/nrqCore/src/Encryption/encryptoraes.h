#pragma once

#include "Encryption/encryptorbase.h"

namespace NRQ {
namespace Core {
namespace Encryption {

/// Encrypts or decrypts a stream with AES (16-byte blocks); the key may be 16, 24 or
/// 32 bytes whatever algorithm value is recorded.
class EncryptorAes : public EncryptorBase
{
public:
    static constexpr quint16 IvLength = 16;

    EncryptorAes(Algorithm algorithm, bool encrypt, Type type);

    bool init() override;

protected:
    void generateIv() override;
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
