#pragma once

#include "Foundation/Http/cloudhttpprivate.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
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

/// Request frame of an OpenStack Swift connection: keeps the account settings and the
/// token, authenticates (version 1, Keystone version 2 or 3) when the token is missing or
/// expired, sends every request below the account's storage URL and repeats it once with
/// a fresh token when the service refuses the old one; maps Swift's error replies.
class CloudOpenStackPrivate : public CloudHttp::CloudHttpPrivate
{
public:
    using Headers = QMap<QByteArray, QByteArray>;
    /// Response body (PUT, POST, DELETE, HEAD; empty for GET) and response headers.
    using Reply = QPair<QByteArray, Headers>;
    /// Request URL and the headers to send.
    using SignedRequest = QPair<QUrl, Headers>;
    /// Source of the current UTC time; replaceable so token lifetimes can be tested.
    using Clock = std::function<QDateTime()>;

    enum AuthType : int {
        AuthNone = 0,
        AuthV1 = 1,
        AuthKeystoneV2 = 2,
        AuthKeystoneV3 = 3
    };

    CloudOpenStackPrivate();

    // Virtual operations, in this order (a provider plug-in relies on it).
    ~CloudOpenStackPrivate() override;
    bool setConfig(const QVariantMap& config) override;
    [[noreturn]] void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                       int status, const QByteArray& body) override;

    /// Every container of the account: of the configured region, or of every region
    /// authentication reported.
    virtual QJsonDocument containers();
    /// A temporary GET link to the object; empty when none can be made.
    virtual QString signUrl(const QString& container, const QString& path, bool ssl,
                            const QDateTime& expires);
    /// Request headers of an upload for the object metadata.
    virtual Headers header(const QVariantMap& metadata) const;

    // The verbs take the object path already encoded for a URL (or "/" for the
    // container itself, with an empty container for the account).
    virtual Reply get(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, QByteArray& body, const QUuid& id);
    virtual Reply get(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, QIODevice* device, const QUuid& id);
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, const QByteArray& data, const QUuid& id);
    /// A repeat after a refused token sends the device again from its position at entry.
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, QSharedPointer<QIODevice> device, qint64 size,
                      const QUuid& id);
    virtual Reply post(const QString& container, QString path, const QUrlQuery& query,
                       Headers& headers, const QByteArray& data, const QUuid& id);
    virtual Reply delete_(const QString& container, QString path, const QUrlQuery& query,
                          Headers& headers);
    virtual Reply head(const QString& container, QString path, const QUrlQuery& query,
                       Headers& headers);

    /// Sets "X-Auth-Token" in headers and gives the request URL below the storage URL;
    /// refuses a container name holding "/", never resolves "." or ".." segments.
    virtual SignedRequest signature(RequestType type, const QString& container, QString path,
                                    const QUrlQuery& query, Headers& headers);
    /// The token for the next request, authenticating first when needed.
    virtual QByteArray authToken(const QString& container);

    [[noreturn]] virtual void exceptionNoContent(const Headers& requestHeaders,
                                                 const Headers& responseHeaders, int status,
                                                 const QByteArray& body);
    [[noreturn]] virtual void exceptionUnauthorized(const Headers& requestHeaders,
                                                    const Headers& responseHeaders, int status,
                                                    const QByteArray& body);
    [[noreturn]] virtual void exceptionForbidden(const Headers& requestHeaders,
                                                 const Headers& responseHeaders, int status,
                                                 const QByteArray& body);
    [[noreturn]] virtual void exceptionNotFound(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);

    /// True when a token can be had (authenticating when needed).
    bool checkConfig(const QString& container);
    /// The containers at the current storage URL, each labelled with the region.
    QJsonArray containers(const QString& region);

    /// Object metadata of a download or HEAD from its response headers.
    QVariantMap metaDataFromHeader(const Headers& headers) const;
    /// Folder of the large-object segments of the object at path, ending with "/".
    QString segmentPath(const QString& path) const;
    /// Folder of the segments that one upload of the object writes, ending with "/";
    /// every upload has its own, so a new upload never touches a stored object's segments.
    QString segmentUploadFolder(const QString& path, const QByteArray& uploadId) const;
    /// Object name of one segment of an upload.
    QString segmentUploadPath(const QString& path, const QByteArray& uploadId, quint64 part) const;
    void setSegmentPrefix(const QString& prefix);
    const QString& segmentPrefix() const { return m_segmentPrefix; }

    QByteArray authTokenV1();
    QByteArray authTokenKeystoneV2();
    QByteArray authTokenKeystoneV3();

    /// Whether a missing account temp-URL key may be created ("CreateTempUrlKey").
    bool createTempUrlKey() const { return m_createTempUrlKey; }

    // Authentication state, readable for the connection and its tests.
    AuthType authType() const { return m_authType; }
    const QByteArray& token() const { return m_token; }
    const QDateTime& tokenExpires() const { return m_tokenExpires; }
    const QUrl& storageUrl() const { return m_storageUrl; }
    const QString& region() const { return m_region; }
    const QMap<QString, QUrl>& regionEndpoints() const { return m_regionEndpoints; }
    /// Forgets the token, so the next request authenticates.
    void dropToken() { m_token.clear(); }

    /// Replaces the clock (a null clock restores the system's UTC clock).
    void setClock(const Clock& clock);
    QDateTime now() const;

private:
    /// The authentication address; credentials over plain http are logged as a warning.
    QUrl authUrl() const;
    /// True while the cached token may be used; otherwise logs the refresh.
    bool tokenUsable() const;
    /// Refuses a plain-http storage URL after a login over https, forgetting the login.
    void requireSecureStorage(const QUrl& url, const char* source);
    /// Runs one verb with the one repeat after a refused token.
    template <typename Send, typename CanRepeat>
    Reply withFreshToken(RequestType type, const QString& container, const QString& path,
                         const QUrlQuery& query, Headers& headers, Send send, CanRepeat canRepeat);
    /// The Keystone expiry time, or now plus 1800 seconds when it cannot be read.
    void setTokenExpiry(const QString& text);
    /// Picks the configured region's storage URL and checks the Keystone login's result.
    QByteArray finishKeystone(int version);

    QByteArray m_username;
    QByteArray m_apiKey;
    bool m_useInternalUrl = false;
    AuthType m_authType = AuthNone;
    QByteArray m_tenantName;
    QByteArray m_tenantId;
    QString m_region;
    QMap<QString, QUrl> m_regionEndpoints;
    QByteArray m_domainName;
    QByteArray m_domainId;
    bool m_useScope = false;
    QByteArray m_projectName;
    QByteArray m_projectId;
    QString m_segmentPrefix;
    QByteArray m_token;
    QDateTime m_tokenExpires;
    QUrl m_storageUrl;
    bool m_createTempUrlKey = false;
    Clock m_clock;

};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
