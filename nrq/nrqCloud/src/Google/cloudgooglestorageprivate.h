#pragma once

#include "Foundation/Http/cloudhttpprivate.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariantMap>

#include <functional>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

/// Request engine of the Google Cloud Storage connection: holds the account's
/// credentials and its OAuth2 token, authorizes every request (GOOG1 HMAC signature or
/// bearer token), sends it through the HTTP engine and maps the service's error replies
/// to library exceptions.
class CloudGoogleStoragePrivate : public CloudHttp::CloudHttpPrivate
{
public:
    using Headers = QMap<QByteArray, QByteArray>;
    /// Reply body (empty for GET) and reply headers keyed by lower-case name.
    using Reply = QPair<QByteArray, Headers>;
    /// Request URL and the complete header map to send.
    using SignedRequest = QPair<QUrl, Headers>;
    /// Source of the current UTC time; replaceable so that signatures and token expiry can be tested.
    using Clock = std::function<QDateTime()>;

    /// The stored authorization type: the configuration's "AuthType" plus one.
    enum AuthType : int {
        None = 0,
        AccessAndSecretKey = 1,
        ServiceAccount = 2,
        InstalledApplication = 3
    };

    CloudGoogleStoragePrivate();

    // Virtual operations, in this order.
    ~CloudGoogleStoragePrivate() override;
    /// Reads "AuthType" and the credentials of that type.
    bool setConfig(const QVariantMap& config) override;
    [[noreturn]] void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders, int status,
                                       const QByteArray& body) override;

    /// A GET link to one object signed with the secret key or the service account's
    /// key; empty when none can be made.
    virtual QString signUrl(const QString& container, const QString& path, bool ssl, const QDateTime& expires);
    /// Request headers for the object metadata of an upload.
    virtual Headers header(const QVariantMap& metaData) const;

    virtual Reply get(const QString& container, QString path, const QUrlQuery& query, Headers& headers,
                      QByteArray& body, const QUuid& progressId);
    virtual Reply get(const QString& container, QString path, const QUrlQuery& query, Headers& headers,
                      QIODevice* device, const QUuid& progressId);
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query, Headers& headers,
                      const QByteArray& body, const QUuid& progressId);
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query, Headers& headers,
                      QSharedPointer<QIODevice> device, qint64 size, const QUuid& progressId);
    virtual Reply post(const QString& container, QString path, const QUrlQuery& query, Headers& headers,
                       const QByteArray& body, const QUuid& progressId);
    virtual Reply delete_(const QString& container, QString path, const QUrlQuery& query, Headers& headers);

    /// Completes the caller's headers (API version, default content type, authorization,
    /// date) and returns the request URL with a copy of them. A token type may first
    /// obtain or renew its access token.
    virtual SignedRequest signature(RequestType type, const QString& container, QString path,
                                    const QUrlQuery& query, Headers& headers);
    /// The bearer authorization and project of the token types; nothing for the others.
    virtual void setAuthorizationHeader(const QString& container, Headers& headers);

    [[noreturn]] virtual void exceptionBadRequest(const Headers& requestHeaders, const Headers& responseHeaders,
                                                  int status, const QByteArray& body);
    [[noreturn]] virtual void exceptionForbidden(const Headers& requestHeaders, const Headers& responseHeaders,
                                                 int status, const QByteArray& body);
    [[noreturn]] virtual void exceptionNotFound(const Headers& requestHeaders, const Headers& responseHeaders,
                                                int status, const QByteArray& body);
    [[noreturn]] virtual void exceptionRedirect(const Headers& requestHeaders, const Headers& responseHeaders,
                                                int status, const QByteArray& body);
    [[noreturn]] virtual void exceptionConflict(const Headers& requestHeaders, const Headers& responseHeaders,
                                                int status, const QByteArray& body);

    int authType() const;

    /// The Base64 HMAC-SHA1 of the GOOG1 text to sign; null unless the type is AccessAndSecretKey.
    QByteArray accessAndSecretKeyAutorization(RequestType type, const Headers& headers, const QString& resource,
                                              const QByteArray& contentMd5, const QDateTime& time) const;
    /// The GOOG1 text to sign (what accessAndSecretKeyAutorization signs).
    QByteArray stringToSign(RequestType type, const Headers& headers, const QString& resource,
                            const QByteArray& contentMd5, const QDateTime& time) const;

    /// Object metadata of a download from its reply headers.
    QVariantMap metaDataFromHeader(const Headers& headers) const;

    /// "Bearer " and a current access token of a service account (renewed when fewer than
    /// 300 seconds are left); null for another type.
    QByteArray accessTokenServiceAutorization();
    void updateServiceAcceseToken();

    /// Trades the one-time authorization code for a refresh token, once per account and code.
    void initRefreshTokenInstalledApplication();
    /// Trades the refresh token for a new access token and checks it.
    void updateInstallApplicationToken();
    /// "Bearer " and a current access token of an installed application; null for another type.
    QByteArray accessTokenInstallApplicationAutorization();

    /// The resource of a request: "/" + bucket + path, or the path alone without a bucket,
    /// percent-encoded except letters, digits, "-", ".", "_", "~", ":" and "/".
    static QByteArray encodeResource(const QString& resource);
    /// "Thu, 05 Mar 2026 07:04:09 GMT", in English whatever the locale.
    static QByteArray httpDate(const QDateTime& time);

    void setClock(const Clock& clock);
    QDateTime now() const;

    const QByteArray& accessKey() const { return m_accessKey; }
    const QByteArray& serviceAccount() const { return m_serviceAccount; }
    const QByteArray& projectId() const { return m_projectId; }
    const QByteArray& privateKey() const { return m_privateKey; }
    const QByteArray& initCode() const { return m_initCode; }
    const QByteArray& refreshToken() const { return m_refreshToken; }
    const QByteArray& accessToken() const { return m_accessToken; }
    const QDateTime& accessTokenExpiry() const { return m_accessTokenExpiry; }
    /// Replaces the held access token and its expiry (a token obtained elsewhere, or a test's).
    void setAccessToken(const QByteArray& token, const QDateTime& expiry);

private:
    /// POSTs a form to an OAuth2 endpoint, always verifying the server's certificate.
    Reply postTokenForm(const QUrl& url, const QByteArray& form);
    /// Renews the access token when it is missing or due, with the given renewal.
    QByteArray bearerToken(const std::function<void()>& renew);
    QByteArray exchangeInitCode();

    int m_authorizationType = None;
    QByteArray m_accessKey;
    QByteArray m_secretKey;
    QDateTime m_accessTokenExpiry;
    QByteArray m_accessToken;
    QByteArray m_serviceAccount;
    QByteArray m_projectId;
    QByteArray m_privateKey;
    QByteArray m_initCode;
    QByteArray m_refreshToken;
    // The account the shared refresh token belongs to.
    QUuid m_accountId;
    Clock m_clock;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
