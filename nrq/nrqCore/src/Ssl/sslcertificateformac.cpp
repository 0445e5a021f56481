#include "Ssl/sslcertificateformac.h"

#include "Log/nrqdebug.h"
#include "Ssl/certificateder.h"
#include "Ssl/systemtrust.h"

namespace NRQ {
namespace Core {
namespace Ssl {

SslCertificateForMac::SslCertificateForMac() = default;

void SslCertificateForMac::init()
{
    const QList<QByteArray> certificates = SystemTrust::current()->trustedCertificates();
    for (const QByteArray& der : certificates)
        m_digests.append(CertificateDer::digest(der));
}

void SslCertificateForMac::update()
{
    init();
}

bool SslCertificateForMac::contains(const QByteArray& digest) const
{
    if (digest.isEmpty())
        return false;
    return m_digests.contains(digest);
}

bool SslCertificateForMac::checkSecTrust(const QByteArray& pem)
{
    return validateTrustedCertificate(CertificateDer::fromPem(pem));
}

bool SslCertificateForMac::validateTrustedCertificate(const QByteArray& der)
{
    if (der.isEmpty())
        return false;
    const bool trusted = SystemTrust::current()->isTrusted(der);
    if (trusted)
        NrqDebug("NRQ").debug() << "Trusted certificate";
    else
        NrqDebug("NRQ").debug() << "Don't trust the certificate";
    return trusted;
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
