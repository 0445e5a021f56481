#pragma once

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Api {

/// What the login needs to know of a private key before libcurl reads it: its algorithm
/// (RSA keys are signed with SHA-1 by this client, which OpenSSH 9 refuses) and whether
/// a passphrase protects it. Reads PEM and OpenSSH key files; decrypts nothing.
class SftpPrivateKey
{
public:
    explicit SftpPrivateKey(const QByteArray& key);

    /// An RSA key (PEM "RSA PRIVATE KEY" or an OpenSSH key of type "ssh-rsa").
    bool isRsa() const;
    /// The key is encrypted with a passphrase.
    bool isEncrypted() const;

private:
    void readOpenSsh(const QByteArray& body);

    bool m_rsa = false;
    bool m_encrypted = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
