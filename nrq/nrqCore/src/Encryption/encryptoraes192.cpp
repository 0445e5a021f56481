#include "Encryption/encryptoraes192.h"

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorAes192::EncryptorAes192(bool encrypt, Type type)
    : EncryptorAes(Aes192, encrypt, type)
{
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
