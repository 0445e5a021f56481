#pragma once

#include "Sftp/sftphostkey.h"

#include <QList>
#include <QString>

#include <curl/curl.h>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The check of SFTP servers' host keys: a known-hosts file in the certificate folder,
/// made before the first connection (libcurl checks nothing when the file is missing),
/// or a SHA-256 fingerprint pinned by the account. An unknown or changed key is refused;
/// the refused key is kept so that the user can be asked and the key stored with trust().
class SftpKnownHosts
{
public:
    SftpKnownHosts();

    /// The known-hosts file; empty: defaultFile().
    void setFile(const QString& path);
    QString file() const;
    /// "sftp_known_hosts" in the configured certificate folder, else in the
    /// application's configuration folder.
    static QString defaultFile();

    /// A fingerprint ("SHA256:..." or the bare Base64 digest) that the server's key must
    /// have; the known-hosts file is then not consulted. Empty: none.
    void setPinnedSha256(const QString& fingerprint);
    const QString& pinnedSha256() const;

    /// Creates the file (owner-only) and its folder when missing; false when it cannot.
    bool ensureFile() const;
    /// Sets the checks on a libcurl handle for one transfer; false when the file cannot be made.
    bool apply(CURL* handle);

    /// The key the server offered in the last refused check; null when none was refused.
    const SftpHostKey& refusedKey() const;
    /// Whether the last refused key differed from a stored key of the same host.
    bool refusedAsChanged() const;

    /// Stores the key as the one trusted key of host and port, replacing what was stored
    /// for them. The file is replaced as a whole, so readers never see half of it.
    bool trust(const QString& host, quint16 port, const SftpHostKey& key) const;
    /// The keys the file holds for host and port.
    QList<SftpHostKey> stored(const QString& host, quint16 port) const;

    /// The refusal as a user text: which server, which key, and whether it changed.
    QString refusalMessage(const QString& host, quint16 port) const;

private:
    static int keyCallback(CURL* handle, const curl_khkey* known, const curl_khkey* found, curl_khmatch match,
                           void* data);

    QString m_file;
    QString m_pinned;
    SftpHostKey m_refused;
    bool m_changed = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
