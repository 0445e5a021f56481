#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Google/googleheaders.h"
#include "Log/nrqdebug.h"

#include <QIODevice>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace Key = Config::GoogleStorage;

CloudGoogleStoragePrivate::CloudGoogleStoragePrivate() = default;

CloudGoogleStoragePrivate::~CloudGoogleStoragePrivate() = default;

bool CloudGoogleStoragePrivate::setConfig(const QVariantMap& config)
{
    if (config.isEmpty() || !config.contains(Key::AuthType))
        return false;

    const int type = config.value(Key::AuthType).toInt();
    switch (type) {
    case 0:
        if (!config.contains(Key::AccessKey) || !config.contains(Key::SecretKey)) {
            NrqDebug("NRC").error() << "Autorization type: AccessAndSecretKey, don't set:"
                                    << "AccessKey" << "or" << "SecretKey";
            return false;
        }
        m_accessKey = config.value(Key::AccessKey).toByteArray();
        m_secretKey = config.value(Key::SecretKey).toByteArray();
        m_authorizationType = AccessAndSecretKey;
        break;
    case 1:
        if (!config.contains(Key::PrivateKey) || !config.contains(Key::ProjectId)
            || !config.contains(Key::ServiceAccount)) {
            NrqDebug("NRC").error() << "Autorization type: ServiceAccount, don't set:"
                                    << "PrivateKey" << "or" << "ProjectId" << "or" << "ServiceAccount";
            return false;
        }
        m_privateKey = QByteArray::fromBase64(config.value(Key::PrivateKey).toByteArray());
        m_projectId = config.value(Key::ProjectId).toByteArray();
        m_serviceAccount = config.value(Key::ServiceAccount).toByteArray();
        m_authorizationType = ServiceAccount;
        break;
    case 2: {
        if ((!config.contains(Key::InitCode) && !config.contains(Key::RefreshToken))
            || !config.contains(Key::ProjectId)) {
            NrqDebug("NRC").error() << "Autorization type: InstalledApplication, don't set:"
                                    << "InitCode" << "or" << "ProjectId" << "or" << "RefreshToken";
            return false;
        }
        const QVariant code = config.value(Key::InitCode);
        const QVariant refresh = config.value(Key::RefreshToken);
        if (!code.isNull())
            m_initCode = code.toByteArray();
        // A refresh token kept from an earlier exchange wins over the code, which the
        // provider accepts only once.
        if (!refresh.isNull())
            m_refreshToken = refresh.toByteArray();
        m_projectId = config.value(Key::ProjectId).toByteArray();
        m_authorizationType = InstalledApplication;
        break;
    }
    default:
        NrqDebug("NRC").error() << "Unknown autorization type:" << type;
        return false;
    }
    m_accountId = QUuid(config.value(Config::CloudId).toString());
    return CloudHttpPrivate::setConfig(config);
}

int CloudGoogleStoragePrivate::authType() const
{
    return m_authorizationType;
}

void CloudGoogleStoragePrivate::setClock(const Clock& clock)
{
    m_clock = clock;
}

QDateTime CloudGoogleStoragePrivate::now() const
{
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void CloudGoogleStoragePrivate::setAccessToken(const QByteArray& token, const QDateTime& expiry)
{
    m_accessToken = token;
    m_accessTokenExpiry = expiry;
}

CloudGoogleStoragePrivate::Headers CloudGoogleStoragePrivate::header(const QVariantMap& metaData) const
{
    Headers headers;
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
        const QString& key = it.key();
        const QByteArray* name = nullptr;
        if (key == CloudFileMetaData::ContentEncoding)
            name = &GoogleHeader::ContentEncoding;
        else if (key == CloudFileMetaData::FilePermissions)
            name = &GoogleHeader::Permissions;
        else if (key == CloudFileMetaData::RealSize)
            name = &GoogleHeader::RealSize;
        else if (key == CloudFileMetaData::EncryptionHeader)
            name = &GoogleHeader::EncryptionInfo;
        else if (key == CloudFileMetaData::ContentType)
            name = &GoogleHeader::ContentType;
        if (name)
            headers.insert(*name, it.value().toString().toUtf8());
    }
    return headers;
}

QVariantMap CloudGoogleStoragePrivate::metaDataFromHeader(const Headers& headers) const
{
    static const QByteArray contentEncoding = GoogleHeader::ContentEncoding.toLower();
    QVariantMap metaData;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray& name = it.key();
        QString key;
        if (name == contentEncoding)
            key = CloudFileMetaData::ContentEncoding;
        else if (name == GoogleHeader::Permissions)
            key = CloudFileMetaData::FilePermissions;
        else if (name == GoogleHeader::RealSize)
            key = CloudFileMetaData::RealSize;
        else if (name == GoogleHeader::EncryptionInfo)
            key = CloudFileMetaData::EncryptionHeader;
        else
            key = QString::fromLatin1(name);
        metaData.insert(key, it.value().isNull() ? QString() : QString::fromUtf8(it.value()));
    }
    return metaData;
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::get(const QString& container, QString path,
                                                                const QUrlQuery& query, Headers& headers,
                                                                QByteArray& body, const QUuid& progressId)
{
    SignedRequest request = signature(GET, container, path, query, headers);
    return CloudHttpPrivate::get(request.first, request.second, body, progressId);
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::get(const QString& container, QString path,
                                                                const QUrlQuery& query, Headers& headers,
                                                                QIODevice* device, const QUuid& progressId)
{
    SignedRequest request = signature(GET, container, path, query, headers);
    return CloudHttpPrivate::get(request.first, request.second, device, progressId);
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::put(const QString& container, QString path,
                                                                const QUrlQuery& query, Headers& headers,
                                                                const QByteArray& body, const QUuid& progressId)
{
    SignedRequest request = signature(PUT, container, path, query, headers);
    return CloudHttpPrivate::put(request.first, request.second, body, progressId);
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::put(const QString& container, QString path,
                                                                const QUrlQuery& query, Headers& headers,
                                                                QSharedPointer<QIODevice> device, qint64 size,
                                                                const QUuid& progressId)
{
    SignedRequest request = signature(PUT, container, path, query, headers);
    return CloudHttpPrivate::put(request.first, request.second, device, size, progressId);
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::post(const QString& container, QString path,
                                                                 const QUrlQuery& query, Headers& headers,
                                                                 const QByteArray& body, const QUuid& progressId)
{
    SignedRequest request = signature(POST, container, path, query, headers);
    return CloudHttpPrivate::post(request.first, request.second, body, progressId);
}

CloudGoogleStoragePrivate::Reply CloudGoogleStoragePrivate::delete_(const QString& container, QString path,
                                                                    const QUrlQuery& query, Headers& headers)
{
    SignedRequest request = signature(DELETE, container, path, query, headers);
    return CloudHttpPrivate::delete_(request.first, request.second);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
