#pragma once

#include <QByteArray>
#include <QMutex>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

/// What the Google connection needs besides an account's own configuration: the
/// installed application's OAuth2 client, the password of the provider's service-account
/// key files, and the OAuth2 endpoints. The application supplies the credentials; none
/// is written in the library. Process-wide; any thread may read while another sets.
class GoogleStorageSettings
{
public:
    static GoogleStorageSettings& instance();

    /// The provider's endpoints, the defaults of the three endpoint settings.
    static QUrl defaultTokenEndpoint();
    static QUrl defaultRefreshEndpoint();
    static QUrl defaultTokenInfoEndpoint();

    QByteArray clientId() const;
    QByteArray clientSecret() const;
    /// The installed application's client identifier and secret, sent as given.
    void setInstalledApplicationClient(const QByteArray& clientId, const QByteArray& clientSecret);

    QByteArray keyFilePassword() const;
    /// The password PKCS#12 service-account key files are opened with.
    void setKeyFilePassword(const QByteArray& password);

    /// Where service-account assertions and installed-application codes are exchanged.
    QUrl tokenEndpoint() const;
    void setTokenEndpoint(const QUrl& url);
    /// Where refresh tokens are exchanged for access tokens.
    QUrl refreshEndpoint() const;
    void setRefreshEndpoint(const QUrl& url);
    /// Where a new installed-application access token is checked.
    QUrl tokenInfoEndpoint() const;
    void setTokenInfoEndpoint(const QUrl& url);

    /// Back to the defaults: no client, no password, the provider's endpoints.
    void reset();

    GoogleStorageSettings(const GoogleStorageSettings&) = delete;
    GoogleStorageSettings& operator=(const GoogleStorageSettings&) = delete;

private:
    GoogleStorageSettings();

    mutable QMutex m_mutex;
    QByteArray m_clientId;
    QByteArray m_clientSecret;
    QByteArray m_keyFilePassword;
    QUrl m_tokenEndpoint;
    QUrl m_refreshEndpoint;
    QUrl m_tokenInfoEndpoint;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
