#include "Ssl/certificateder.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace NRQ {
namespace Core {
namespace Ssl {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509* x509) const { X509_free(x509); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

QByteArray derOf(X509* x509)
{
    const int length = i2d_X509(x509, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(x509, &out) != length)
        return {};
    return der;
}

} // namespace

QByteArray CertificateDer::fromPem(const QByteArray& pem)
{
    if (pem.isEmpty())
        return {};
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return {};
    X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // A failed parse leaves entries on this thread's error queue; they must not
    // surface later in an unrelated TLS call.
    ERR_clear_error();
    if (!x509)
        return {};
    return derOf(x509.get());
}

QByteArray CertificateDer::toPem(const QByteArray& der)
{
    if (der.isEmpty())
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr x509(d2i_X509(nullptr, &in, der.size()));
    if (!x509) {
        ERR_clear_error();
        return {};
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), x509.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || size > INT_MAX)
        return {};
    return QByteArray(data, static_cast<int>(size));
}

QByteArray CertificateDer::digest(const QByteArray& der)
{
    if (der.isEmpty())
        return {};
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
