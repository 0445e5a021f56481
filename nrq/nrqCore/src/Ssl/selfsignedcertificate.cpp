#include "Ssl/selfsignedcertificate.h"

#include "Log/nrqdebug.h"

#include <QFile>
#include <QHostInfo>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

namespace {

const int KeyBits = 2048;
const long ValiditySeconds = 31536000L;

struct Free
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(X509* x509) const { X509_free(x509); }
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using KeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Free>;
using X509Ptr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;

void logError(const char* text)
{
    NrqDebug("NRQ").error() << text;
}

EVP_PKEY* generateDh()
{
    KeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!ctx)
        return nullptr;
    // The RFC 7919 group: a known safe prime with generator 2, written in the PKCS#3 form
    // servers load as temp DH. Searching a fresh 2048-bit safe prime takes minutes.
    char group[] = "ffdhe2048";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* result = nullptr;
    if (EVP_PKEY_paramgen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0
        || EVP_PKEY_paramgen(ctx.get(), &result) <= 0) {
        EVP_PKEY_free(result);
        return nullptr;
    }
    return result;
}

// A file BIO reports a full disk only when its buffer is flushed.
bool finish(BioPtr& bio)
{
    const bool flushed = BIO_flush(bio.get()) > 0;
    bio.reset();
    return flushed;
}

bool writeKey(const QString& path, EVP_PKEY* key)
{
    // Created owner-only from the first byte: no window in which others may read it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        logError("Unable to open key file for writing.");
        return false;
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        logError("Unable to open key file for writing.");
        return false;
    }
    BioPtr bio(BIO_new_fd(fd, BIO_CLOSE));
    if (!bio) {
        ::close(fd);
        logError("Unable to open key file for writing.");
        return false;
    }
    const bool written = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!finish(bio) || !written) {
        logError("Unable to write private key to disk.");
        return false;
    }
    return true;
}

bool writeCertificate(const QString& path, X509* x509)
{
    BioPtr bio(BIO_new_file(QFile::encodeName(path).constData(), "wb"));
    if (!bio) {
        logError("Unable to open certificate file for writing.");
        return false;
    }
    const bool written = PEM_write_bio_X509(bio.get(), x509) == 1;
    if (!finish(bio) || !written) {
        logError("Unable to write certificate to disk.");
        return false;
    }
    return true;
}

bool writeDh(const QString& path, EVP_PKEY* params)
{
    BioPtr bio(BIO_new_file(QFile::encodeName(path).constData(), "wb"));
    if (!bio) {
        logError("Unable to open DH file for writing.");
        return false;
    }
    const bool written = PEM_write_bio_Parameters(bio.get(), params) == 1;
    if (!finish(bio) || !written) {
        logError("Unable to write DH to disk");
        return false;
    }
    return true;
}

} // namespace

EVP_PKEY* generate_key()
{
    KeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!ctx) {
        logError("Unable to create EVP_PKEY structure.");
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), KeyBits) <= 0
        || EVP_PKEY_keygen(ctx.get(), &key) <= 0) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        logError("Unable to generate 2048-bit RSA key.");
        return nullptr;
    }
    return key;
}

X509* generate_x509(EVP_PKEY* key, const unsigned char* organisation)
{
    X509Ptr x509(X509_new());
    if (!x509 || !key) {
        logError("Unable to create X509 structure.");
        return nullptr;
    }

    QString commonName = QHostInfo::localDomainName();
    if (commonName.isEmpty())
        commonName = QHostInfo::localHostName();
    const QByteArray cn = commonName.toUtf8();

    X509_NAME* name = X509_get_subject_name(x509.get());
    // Both texts are UTF-8; telling OpenSSL so keeps non-ASCII names intact.
    const bool built = ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1) == 1
        && X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0)
        && X509_gmtime_adj(X509_getm_notAfter(x509.get()), ValiditySeconds)
        && X509_set_pubkey(x509.get(), key) == 1
        && (!organisation || !*organisation
            || X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, organisation, -1, -1, 0) == 1)
        && (cn.isEmpty()
            || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0)
                == 1)
        && X509_set_issuer_name(x509.get(), name) == 1;
    if (!built) {
        ERR_clear_error();
        logError("Unable to create X509 structure.");
        return nullptr;
    }

    if (X509_sign(x509.get(), key, EVP_sha256()) <= 0) {
        ERR_clear_error();
        logError("Error signing certificate.");
        return nullptr;
    }
    return x509.release();
}

bool generateSelSignedCertificateTo(const QString& keyPath, const QString& certificatePath, const QString& dhPath,
                                    const QString& organisation)
{
    if (QFile::exists(keyPath) && QFile::exists(certificatePath) && QFile::exists(dhPath))
        return true;

    for (const QString& path : {keyPath, certificatePath, dhPath}) {
        if (QFile::exists(path))
            QFile::remove(path);
    }

    auto fail = []() {
        NrqDebug("NRQ").error() << "Error on generate certificate.";
        return false;
    };

    NrqDebug("NRQ").info() << "Generating RSA key...";
    KeyPtr key(generate_key());
    if (!key)
        return fail();

    NrqDebug("NRQ").info() << "Generating x509 certificate...";
    const QByteArray organisationUtf8 = organisation.toUtf8();
    X509Ptr x509(generate_x509(key.get(), reinterpret_cast<const unsigned char*>(organisationUtf8.constData())));
    if (!x509)
        return fail();

    NrqDebug("NRQ").info() << "Generating temp DH...";
    KeyPtr dh(generateDh());
    if (!dh) {
        ERR_clear_error();
        logError("Unable to generate temp DH.");
        return fail();
    }

    NrqDebug("NRQ").info() << "Writing key and certificate to disk...";
    if (!writeKey(keyPath, key.get()))
        return fail();
    if (!writeCertificate(certificatePath, x509.get()))
        return fail();
    if (!writeDh(dhPath, dh.get())) {
        ERR_clear_error();
        return false;
    }
    return true;
}

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
