#include "Google/googlestoragesettings.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

GoogleStorageSettings& GoogleStorageSettings::instance()
{
    static GoogleStorageSettings settings;
    return settings;
}

GoogleStorageSettings::GoogleStorageSettings()
{
    reset();
}

QUrl GoogleStorageSettings::defaultTokenEndpoint()
{
    return QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v4/token"));
}

QUrl GoogleStorageSettings::defaultRefreshEndpoint()
{
    return QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/token"));
}

QUrl GoogleStorageSettings::defaultTokenInfoEndpoint()
{
    return QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v3/tokeninfo"));
}

QByteArray GoogleStorageSettings::clientId() const
{
    QMutexLocker lock(&m_mutex);
    return m_clientId;
}

QByteArray GoogleStorageSettings::clientSecret() const
{
    QMutexLocker lock(&m_mutex);
    return m_clientSecret;
}

void GoogleStorageSettings::setInstalledApplicationClient(const QByteArray& clientId, const QByteArray& clientSecret)
{
    QMutexLocker lock(&m_mutex);
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

QByteArray GoogleStorageSettings::keyFilePassword() const
{
    QMutexLocker lock(&m_mutex);
    return m_keyFilePassword;
}

void GoogleStorageSettings::setKeyFilePassword(const QByteArray& password)
{
    QMutexLocker lock(&m_mutex);
    m_keyFilePassword = password;
}

QUrl GoogleStorageSettings::tokenEndpoint() const
{
    QMutexLocker lock(&m_mutex);
    return m_tokenEndpoint;
}

void GoogleStorageSettings::setTokenEndpoint(const QUrl& url)
{
    QMutexLocker lock(&m_mutex);
    m_tokenEndpoint = url;
}

QUrl GoogleStorageSettings::refreshEndpoint() const
{
    QMutexLocker lock(&m_mutex);
    return m_refreshEndpoint;
}

void GoogleStorageSettings::setRefreshEndpoint(const QUrl& url)
{
    QMutexLocker lock(&m_mutex);
    m_refreshEndpoint = url;
}

QUrl GoogleStorageSettings::tokenInfoEndpoint() const
{
    QMutexLocker lock(&m_mutex);
    return m_tokenInfoEndpoint;
}

void GoogleStorageSettings::setTokenInfoEndpoint(const QUrl& url)
{
    QMutexLocker lock(&m_mutex);
    m_tokenInfoEndpoint = url;
}

void GoogleStorageSettings::reset()
{
    QMutexLocker lock(&m_mutex);
    m_clientId.clear();
    m_clientSecret.clear();
    m_keyFilePassword.clear();
    m_tokenEndpoint = defaultTokenEndpoint();
    m_refreshEndpoint = defaultRefreshEndpoint();
    m_tokenInfoEndpoint = defaultTokenInfoEndpoint();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
