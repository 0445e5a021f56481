/*
 * Signs data with the RSA key of a PKCS#12 file held in memory: decodes the container, opens it
 * with the password, then signs with SHA-256. All of it runs with a separate OpenSSL library
 * context as the thread's default, so that key files with older algorithms can open without
 * changing the providers of the rest of the process. A failure is logged and returned as an empty
 * array, which callers must check for.
 */
#include "Google/googlersasigner.h"

#include "Log/nrqdebug.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// A library context with the default and the legacy provider, made once and kept for
// the process's life: freeing it at exit could race OpenSSL's own clean-up.
OSSL_LIB_CTX* keyFileContext()
{
    static OSSL_LIB_CTX* const context = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        if (!made)
            return made;
        // Loading any provider explicitly turns off the automatic fallback to the default one, so
        // both have to be named.
        if (!OSSL_PROVIDER_load(made, "default"))
            NrqDebug("NRC").error() << "OpenSSL default provider cannot be loaded for key files";
        // Without it only key files with current algorithms open.
        if (!OSSL_PROVIDER_load(made, "legacy"))
            NrqDebug("NRC").warning() << "OpenSSL legacy provider cannot be loaded for key files";
        // A failed load leaves entries in the thread's error queue that a later openSslErrors()
        // would report as its own.
        ERR_clear_error();
        return made;
    }();
    return context;
}

// PKCS12_parse takes no library context: it uses the thread's default one, which is
// swapped for the key-file context on this thread only and only for this call.
class ThreadContext
{
public:
    explicit ThreadContext(OSSL_LIB_CTX* context)
        : m_previous(context ? OSSL_LIB_CTX_set0_default(context) : nullptr)
    {
    }
    ~ThreadContext()
    {
        // Null when there was no context to swap in; the thread's default was then left alone.
        if (m_previous)
            OSSL_LIB_CTX_set0_default(m_previous);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    OSSL_LIB_CTX* m_previous;
};

QString openSslErrors()
{
    QStringList errors;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        errors << QString::fromLatin1(text);
    }
    return errors.join(QLatin1String("; "));
}

struct Free
{
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(PKCS12* p) const { PKCS12_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    // Frees the certificates in the stack as well as the stack.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

} // namespace

QByteArray signRsaSha256(const QByteArray& data, const QByteArray& keyFile, const QByteArray& password)
{
    ERR_clear_error();
    OSSL_LIB_CTX* context = keyFileContext();
    // Declared before the owned objects, so they are freed before the old default comes back.
    const ThreadContext scope(context);

    // The BIO reads keyFile's bytes in place, so the array must outlive it.
    Owned<BIO> input(BIO_new_mem_buf(keyFile.constData(), keyFile.size()));
    Owned<PKCS12> container(input ? d2i_PKCS12_bio(input.get(), nullptr) : nullptr);
    if (!container) {
        NrqDebug("NRC").error() << "Error reading PKCS#12 file" << openSslErrors();
        return QByteArray();
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int opened = PKCS12_parse(container.get(), password.constData(), &key, &certificate, &chain);
    // Owned before the check, so that each return below frees what was handed out.
    Owned<EVP_PKEY> ownedKey(key);
    Owned<X509> ownedCertificate(certificate);
    Owned<STACK_OF(X509)> ownedChain(chain);
    // Parsing can succeed for a file with certificates only, which leaves the key null.
    if (!opened || !key) {
        NrqDebug("NRC").error() << "Error parsing PKCS#12 file" << openSslErrors();
        return QByteArray();
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        NrqDebug("NRC").error() << "PKCS#12 file holds no RSA key";
        return QByteArray();
    }

    Owned<EVP_MD_CTX> digest(EVP_MD_CTX_new());
    size_t length = 0;
    // Without an output buffer EVP_DigestSign only reports the room needed, 256 bytes for a
    // 2048-bit key, and leaves the digest usable for the real call.
    if (!digest || EVP_DigestSignInit_ex(digest.get(), nullptr, "SHA256", context, nullptr, key, nullptr) != 1
        || EVP_DigestSign(digest.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size())) != 1) {
        NrqDebug("NRC").error() << "Error on RSA-SHA256 signing" << openSslErrors();
        return QByteArray();
    }
    QByteArray signature(static_cast<int>(length), Qt::Uninitialized);
    if (EVP_DigestSign(digest.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1) {
        NrqDebug("NRC").error() << "Error on RSA-SHA256 signing" << openSslErrors();
        return QByteArray();
    }
    // The reported room is an upper limit; the second call sets the length really written.
    signature.truncate(static_cast<int>(length));
    return signature;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
