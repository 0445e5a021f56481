/*
 * Keeps the settings of an SFTP account and turns them into the login options of a curl handle.
 * setConfig stores folder, user, credentials and host-key settings, with the private key held in
 * memory. auth reads them for a handle and, for a key login, has the key written to a file whose
 * path curl receives. endOfTransfer removes that file, so a later transfer with the key needs auth
 * to run again first.
 */
#include "Sftp/storagesftpprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"
#include "Sftp/sftpprivatekey.h"

#include <QCoreApplication>
#include <QFile>

#include <curlpp/Easy.hpp>
#include <curlpp/Options.hpp>

namespace NRQ {
namespace Cloud {
namespace Api {

StorageSftpPrivate::StorageSftpPrivate() = default;

StorageSftpPrivate::~StorageSftpPrivate() = default;

bool StorageSftpPrivate::setConfig(const QVariantMap& config)
{
    const QString path = config.value(Config::Sftp::Path).toString();
    setPath(path.isEmpty() ? QStringLiteral("/") : path);
    // The folder above is set even when the missing user makes the call fail; credentials and
    // host-key settings are not touched then.
    if (!config.contains(Config::Sftp::User))
        return false;
    setUserName(config.value(Config::Sftp::User).toString());
    // Password, key and passphrase change only when their entry is present, so an absent one keeps
    // its earlier value. The host-key and folder settings below are overwritten either way, with
    // an empty string when absent.
    if (config.contains(Config::Sftp::Password))
        setUserPass(config.value(Config::Sftp::Password).toString());
    if (config.contains(Config::Sftp::PrivateKey))
        m_privateKey = config.value(Config::Sftp::PrivateKey).toByteArray();
    if (config.contains(Config::Sftp::Passphrase))
        m_passphrase = config.value(Config::Sftp::Passphrase).toString();
    knownHosts().setFile(config.value(Config::Sftp::KnownHostsFile).toString());
    knownHosts().setPinnedSha256(config.value(Config::Sftp::HostKeySha256).toString());
    m_keyFile.setFolder(config.value(Config::Sftp::TemporaryPath).toString());
    return true;
}

bool StorageSftpPrivate::auth(const QSharedPointer<curlpp::Easy>& handle)
{
    authUserPwd(path());
    if (userName().isEmpty() || !handle)
        return false;
    // Drops the hint of an earlier RSA login, so that a refused password is not explained by a
    // key.
    setLoginRefusalHint(QString());
    handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_USERNAME>(userName().toUtf8().toStdString()));

    if (!userPass().isEmpty()) {
        // Some servers take a password only through keyboard-interactive, so both methods are
        // allowed; public key is left out.
        handle->setOpt(curlpp::OptionTrait<long, CURLOPT_SSH_AUTH_TYPES>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_PASSWORD>(userPass().toUtf8().toStdString()));
        return true;
    }

    if (m_privateKey.isEmpty())
        return false;
    const SftpPrivateKey key(m_privateKey);
    if (key.isEncrypted() && m_passphrase.isEmpty())
        throw Exception::InvalidAutorizationAccount(
            QByteArray(), QCoreApplication::translate("QObject", "The private key is protected by a passphrase, and the "
                                                                 "account has none"));
    // The hint does not stop the login: it is only text kept for the case that the server refuses.
    if (key.isRsa())
        setLoginRefusalHint(QCoreApplication::translate(
            "QObject", "The server refused the RSA key: this client signs RSA keys with SHA-1 (ssh-rsa), which the "
                       "server does not accept. Use an ed25519 or ECDSA key"));
    if (!m_keyFile.setPrivateKey(m_privateKey))
        throw Exception::InternalError(QCoreApplication::translate(
                                           "QObject", "The private key cannot be written to the private folder %1")
                                           .arg(m_keyFile.folder()));

    handle->setOpt(curlpp::OptionTrait<long, CURLOPT_SSH_AUTH_TYPES>(CURLSSH_AUTH_PUBLICKEY));
    // This option takes a file path, not key bytes, which is why the key had to be written out
    // just before.
    handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_SSH_PRIVATE_KEYFILE>(
        QFile::encodeName(m_keyFile.pathToPrivateKey()).toStdString()));
    // Empty: libcurl derives the public key from the private one instead of reading
    // a file of the user's own.
    handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_SSH_PUBLIC_KEYFILE>(std::string()));
    if (!m_passphrase.isEmpty())
        handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_KEYPASSWD>(m_passphrase.toUtf8().toStdString()));
    return true;
}

void StorageSftpPrivate::endOfTransfer()
{
    // The key is on disk only while a transfer may read it.
    m_keyFile.remove();
}

void StorageSftpPrivate::setPrivateKey(const QByteArray& key)
{
    m_privateKey = key;
}

QByteArray StorageSftpPrivate::privateKey() const
{
    return m_privateKey;
}

void StorageSftpPrivate::setPassphrase(const QString& passphrase)
{
    m_passphrase = passphrase;
}

QString StorageSftpPrivate::passphrase() const
{
    return m_passphrase;
}

KeyHelper& StorageSftpPrivate::keyFile()
{
    return m_keyFile;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
