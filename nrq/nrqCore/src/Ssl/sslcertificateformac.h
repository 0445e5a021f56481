#pragma once

#include <QByteArray>
#include <QList>

namespace NRQ {
namespace Core {
namespace Ssl {

/// Asks the operating system whether a server certificate is explicitly trusted
/// there, and lists the certificates of its administrator trust settings.
class SslCertificateForMac
{
public:
    SslCertificateForMac();

    /// Fills the digest list from the administrator trust settings.
    void init();
    void update();

    bool contains(const QByteArray& digest) const;

    bool checkSecTrust(const QByteArray& pem);
    bool validateTrustedCertificate(const QByteArray& der);

private:
    QList<QByteArray> m_digests;
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
