#include "Encryption/encryptordes.h"

#include "Encryption/key.h"
#include "Encryption/modeobject.h"

#include <crypto++/des.h>

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorDes::EncryptorDes(bool encrypt, Type type)
    : EncryptorBase(Des, encrypt, type, 8)
{
}

bool EncryptorDes::init()
{
    setModeObject(createModeObject<CryptoPP::DES>(m_encrypt, m_type, m_key, m_iv));
    return EncryptorBase::init();
}

void EncryptorDes::generateIv()
{
    m_iv = Key::random(IvLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
