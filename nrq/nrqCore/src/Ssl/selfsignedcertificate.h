#pragma once

#include <QString>

#include <openssl/types.h>

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

/// A new 2048-bit RSA key with public exponent 65537; null on failure (logged).
EVP_PKEY* generate_key();

/// A self-signed certificate for the key, serial 1, valid for 365 days from now,
/// subject "O" = organisation (UTF-8) and "CN" = this machine's name; null on failure.
X509* generate_x509(EVP_PKEY* key, const unsigned char* organisation);

/// Writes a self-signed server identity (PEM private key, certificate and
/// Diffie-Hellman parameters) unless all three files already exist.
bool generateSelSignedCertificateTo(const QString& keyPath, const QString& certificatePath, const QString& dhPath,
                                    const QString& organisation);

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
