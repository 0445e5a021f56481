#include "Encryption/encryptoraes.h"

#include "Encryption/key.h"
#include "Encryption/modeobject.h"

#include <crypto++/aes.h>

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorAes::EncryptorAes(Algorithm algorithm, bool encrypt, Type type)
    : EncryptorBase(algorithm, encrypt, type, 16)
{
}

bool EncryptorAes::init()
{
    setModeObject(createModeObject<CryptoPP::AES>(m_encrypt, m_type, m_key, m_iv));
    return EncryptorBase::init();
}

void EncryptorAes::generateIv()
{
    m_iv = Key::random(IvLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
