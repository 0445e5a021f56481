#pragma once

#include "Sftp/keyhelper.h"
#include "Sftp/storageftpprivate.h"

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The private part of the SFTP connection: the folder, user, credential and host-key
/// settings of the account, and the SSH login that every transfer handle gets (the
/// password, or the private key through an owner-only key file). A configured password
/// wins over a key.
class StorageSftpPrivate : public StorageFtpPrivate
{
public:
    StorageSftpPrivate();
    ~StorageSftpPrivate() override;

    /// Reads "Path", "User" (required), "Password", "PrivateKey", "Passphrase" and the
    /// host-key and folder settings; false without "User".
    bool setConfig(const QVariantMap& config) override;
    /// Sets user name and credentials on the handle; false without a user name, without
    /// a handle, or with neither password nor key.
    bool auth(const QSharedPointer<curlpp::Easy>& handle) override;

    void setPrivateKey(const QByteArray& key);
    QByteArray privateKey() const;
    void setPassphrase(const QString& passphrase);
    QString passphrase() const;
    KeyHelper& keyFile();

protected:
    void endOfTransfer() override;

private:
    QByteArray m_privateKey;
    KeyHelper m_keyFile;
    QString m_passphrase;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
