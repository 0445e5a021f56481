#pragma once

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The RSASSA-PKCS1-v1_5 SHA-256 signature of data with the RSA key of a PKCS#12 key
/// file (DER) opened with the password; a null array when the file cannot be read or
/// opened or holds no RSA key. Key files of the older kind are encrypted with algorithms
/// of OpenSSL's legacy provider, which is loaded for this, in a library context of its
/// own, and nowhere else.
QByteArray signRsaSha256(const QByteArray& data, const QByteArray& keyFile, const QByteArray& password);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
