#pragma once

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A server's SSH host key in its wire form (the bytes a known-hosts line holds in
/// Base64), with its algorithm name and the SHA-256 fingerprint that users compare.
class SftpHostKey
{
public:
    SftpHostKey();
    /// A null key when the bytes do not start with a readable algorithm name.
    explicit SftpHostKey(const QByteArray& blob);
    /// Reads the key part of a known-hosts line ("ssh-ed25519 AAAA..."); null when unreadable.
    static SftpHostKey fromText(const QByteArray& text);

    bool isNull() const;
    const QByteArray& blob() const;
    /// The algorithm name, for example "ssh-ed25519" or "ecdsa-sha2-nistp256".
    const QByteArray& type() const;
    /// "SHA256:" and the unpadded Base64 digest of the key, as OpenSSH shows it.
    QString fingerprint() const;
    /// The line that stores the key for the host and port in a known-hosts file.
    QByteArray knownHostsLine(const QString& host, quint16 port) const;
    /// The host field of a known-hosts line: "host", or "[host]:port" for a port other than 22.
    static QString hostPattern(const QString& host, quint16 port);

    bool operator==(const SftpHostKey& other) const;
    bool operator!=(const SftpHostKey& other) const;

private:
    QByteArray m_blob;
    QByteArray m_type;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
