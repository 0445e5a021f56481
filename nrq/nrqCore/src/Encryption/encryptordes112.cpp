#include "Encryption/encryptordes112.h"

#include "Encryption/key.h"
#include "Encryption/modeobject.h"

#include <crypto++/des.h>

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorDes112::EncryptorDes112(bool encrypt, Type type)
    : EncryptorBase(Des112, encrypt, type, 8)
{
}

bool EncryptorDes112::init()
{
    setModeObject(createModeObject<CryptoPP::DES_EDE2>(m_encrypt, m_type, m_key, m_iv));
    return EncryptorBase::init();
}

void EncryptorDes112::generateIv()
{
    m_iv = Key::random(IvLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
