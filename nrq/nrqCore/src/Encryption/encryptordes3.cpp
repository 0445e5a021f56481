#include "Encryption/encryptordes3.h"

#include "Encryption/key.h"
#include "Encryption/modeobject.h"

#include <crypto++/des.h>

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorDes3::EncryptorDes3(bool encrypt, Type type)
    : EncryptorBase(Des3, encrypt, type, 8)
{
}

bool EncryptorDes3::init()
{
    setModeObject(createModeObject<CryptoPP::DES_EDE3>(m_encrypt, m_type, m_key, m_iv));
    return EncryptorBase::init();
}

void EncryptorDes3::generateIv()
{
    m_iv = Key::random(IvLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
