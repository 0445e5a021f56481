#include "Encryption/encryptoraes128.h"

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorAes128::EncryptorAes128(bool encrypt, Type type)
    : EncryptorAes(Aes128, encrypt, type)
{
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
