/*
 * Computes an HMAC-SHA256 piece by piece through OpenSSL's EVP_MAC interface and compares finished
 * codes. The constructor keys a context, addData updates it, and the first result() closes it and
 * keeps the code in m_result. A non-empty m_result therefore marks the object as finished: addData
 * ignores further bytes and result() repeats the same code.
 */
#include "Codec/Hmacing/hmacsha256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace NRQ {
namespace Stream {
namespace Hmacing {

struct HmacSha256::Context
{
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;

    // Both free functions accept null, so a context left half built by a throwing constructor is
    // released too.
    ~Context()
    {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

HmacSha256::HmacSha256(const QByteArray& key)
    : m_context(std::make_unique<Context>())
{
    // A writable array, since the parameter takes a non-const pointer; the length 0 below makes
    // OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // OpenSSL refuses a null key pointer even for an empty key.
    static const unsigned char emptyKey = 0;
    const auto* keyBytes = key.isEmpty() ? &emptyKey : reinterpret_cast<const unsigned char*>(key.constData());
    m_context->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    m_context->ctx = m_context->mac ? EVP_MAC_CTX_new(m_context->mac) : nullptr;
    if (!m_context->ctx || EVP_MAC_init(m_context->ctx, keyBytes, static_cast<size_t>(key.size()), params) != 1)
        throw std::runtime_error("HMAC-SHA256 is not available");
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::addData(const char* data, qint64 size)
{
    if (size > 0 && m_result.isEmpty())
        EVP_MAC_update(m_context->ctx, reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(size));
}

void HmacSha256::addData(const QByteArray& data)
{
    addData(data.constData(), data.size());
}

QByteArray HmacSha256::result()
{
    // The context can be finalised only once, so later calls return the kept code.
    if (m_result.isEmpty()) {
        unsigned char code[Size];
        size_t length = 0;
        EVP_MAC_final(m_context->ctx, code, &length, sizeof(code));
        m_result = QByteArray(reinterpret_cast<const char*>(code), static_cast<int>(length));
    }
    return m_result;
}

QByteArray HmacSha256::hash(const QByteArray& key, const QByteArray& data)
{
    HmacSha256 mac(key);
    mac.addData(data);
    return mac.result();
}

bool HmacSha256::equal(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp takes a single length, so different sizes must be turned away before it would
    // read past the shorter array.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
