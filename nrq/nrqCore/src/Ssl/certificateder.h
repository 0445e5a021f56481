#pragma once

#include <QByteArray>

namespace NRQ {
namespace Core {
namespace Ssl {

/// Conversions between the PEM text and the DER bytes of one X.509 certificate,
/// and the digest by which trusted certificates are recognised.
class CertificateDer
{
public:
    /// DER bytes of the first certificate in the PEM text; empty when there is none.
    static QByteArray fromPem(const QByteArray& pem);
    /// PEM text of a DER certificate; empty when the bytes are not a certificate.
    static QByteArray toPem(const QByteArray& der);
    /// SHA-256 of the DER bytes; empty for empty input.
    static QByteArray digest(const QByteArray& der);
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
