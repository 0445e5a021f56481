#include "Encryption/encryptoraes256.h"

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorAes256::EncryptorAes256(bool encrypt, Type type)
    : EncryptorAes(Aes256, encrypt, type)
{
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
