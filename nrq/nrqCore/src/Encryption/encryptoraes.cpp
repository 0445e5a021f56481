#include "Encryption/encryptoraes.h"

#include "Encryption/key.h"
#include "Encryption/modeobject.h"

#include <crypto++/aes.h>

#include <openssl/evp.h>

namespace NRQ {
namespace Core {
namespace Encryption {

EncryptorAes::EncryptorAes(Algorithm algorithm, bool encrypt, Type type)
    : EncryptorBase(algorithm, encrypt, type, 16)
{
}

namespace {

const EVP_CIPHER* bulkCipher(int keyLength, Type type)
{
    const bool cbc = type == Cbc;
    switch (keyLength) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    }
    return nullptr;
}

} // namespace

bool EncryptorAes::init()
{
    // The mode object checks key and IV and ends the message; whole blocks go through
    // OpenSSL's AES, which is faster at CBC encryption. Without it the mode object does all.
    setModeObject(createModeObject<CryptoPP::AES>(m_encrypt, m_type, m_key, m_iv));
    const EVP_CIPHER* cipher = bulkCipher(m_key.size(), m_type);
    EVP_CIPHER_CTX* bulk = cipher ? EVP_CIPHER_CTX_new() : nullptr;
    const auto* key = reinterpret_cast<const unsigned char*>(m_key.constData());
    const auto* iv = m_type == Cbc ? reinterpret_cast<const unsigned char*>(m_iv.constData()) : nullptr;
    if (bulk && EVP_CipherInit_ex(bulk, cipher, nullptr, key, iv, m_encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(bulk, 0) == 1) {
        setBulkCipher(bulk);
    } else {
        EVP_CIPHER_CTX_free(bulk);
    }
    return EncryptorBase::init();
}

void EncryptorAes::generateIv()
{
    m_iv = Key::random(IvLength);
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
