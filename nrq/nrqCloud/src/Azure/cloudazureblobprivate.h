#pragma once

#include "Azure/cloudazureblob.h"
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

/// Request engine of the Azure Blob connection: holds the account name, the account key
/// and the access tier, signs every request with the shared key, sends it through the
/// HTTP engine and maps the service's error replies to library exceptions.
class CloudAzureBlobPrivate : public CloudHttp::CloudHttpPrivate
{
public:
    using Headers = QMap<QByteArray, QByteArray>;
    /// Reply body (empty for GET and HEAD) and reply headers keyed by lower-case name.
    using Reply = QPair<QByteArray, Headers>;
    /// Request URL and the complete header map to send.
    using SignedRequest = QPair<QUrl, Headers>;
    /// Source of the current UTC time; replaceable so that signatures can be reproduced.
    using Clock = std::function<QDateTime()>;

    /// The service version every request states.
    static const QByteArray ServiceVersion;

    CloudAzureBlobPrivate();

    // Virtual operations, in this order.
    ~CloudAzureBlobPrivate() override;
    /// Needs "Username" and "Password"; reads the tier from "StorageClass".
    bool setConfig(const QVariantMap& config) override;
    [[noreturn]] void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                       int status, const QByteArray& body) override;

    /// Request headers for the object metadata of an upload or a commit.
    virtual Headers header(const QVariantMap& metaData) const;
    /// A read-only service SAS link to one blob; empty when none can be made.
    virtual QString signUrl(const QString& container, const QString& path, bool ssl,
                            const QDateTime& expires);

    virtual Reply get(const QString& container, const QString& path, const QUrlQuery& query,
                      Headers& headers, QByteArray& body, const QUuid& progressId);
    virtual Reply get(const QString& container, const QString& path, const QUrlQuery& query,
                      Headers& headers, QIODevice* device, const QUuid& progressId);
    virtual Reply put(const QString& container, const QString& path, const QUrlQuery& query,
                      Headers& headers, const QByteArray& body, const QUuid& progressId);
    virtual Reply put(const QString& container, const QString& path, const QUrlQuery& query,
                      Headers& headers, QSharedPointer<QIODevice> device, qint64 size,
                      const QUuid& progressId);
    virtual Reply post(const QString& container, const QString& path, const QUrlQuery& query,
                       Headers& headers, const QByteArray& body, const QUuid& progressId);
    virtual Reply delete_(const QString& container, const QString& path, const QUrlQuery& query,
                          Headers& headers);
    virtual Reply head(const QString& container, const QString& path, const QUrlQuery& query,
                       Headers& headers);

    /// Signs one request with the shared key: adds the user agent, version, date and
    /// authorization to the caller's map and returns the URL with a copy of that map.
    /// Throws InvalidArgument, before anything is sent, for a header value holding a
    /// line break or a zero byte.
    virtual SignedRequest signature(RequestType type, const QString& container, const QString& path,
                                    const QUrlQuery& query, Headers& headers);
    /// The "Authorization" value for a string to sign; the first argument is not read.
    virtual QByteArray authHeader(const QString& unused, const QByteArray& stringToSign) const;

    [[noreturn]] virtual void exceptionForbidden(const Headers& requestHeaders,
                                                 const Headers& responseHeaders, int status,
                                                 const QByteArray& body);
    [[noreturn]] virtual void exceptionNotFound(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);
    [[noreturn]] virtual void exceptionBadRequest(const Headers& requestHeaders,
                                                  const Headers& responseHeaders, int status,
                                                  const QByteArray& body);
    [[noreturn]] virtual void exceptionConflict(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);
    [[noreturn]] virtual void exceptionPayloadTooLarge(const Headers& requestHeaders,
                                                       const Headers& responseHeaders, int status,
                                                       const QByteArray& body);

    /// The user agent of every request, built once per process.
    virtual QString userAgent() const;

    void setUsername(const QByteArray& username);
    void setPassword(const QByteArray& password);
    void setStorageClass(CloudAzureBlob::StorageClass storageClass);
    CloudAzureBlob::StorageClass storageClass() const;
    const QByteArray& username() const { return m_username; }

    /// Object metadata of a download from its reply headers.
    QVariantMap metaDataFromHeader(const Headers& headers) const;

    /// The string the shared key signs for a request whose headers are complete.
    QByteArray stringToSign(RequestType type, const QString& container, const QString& path,
                            const QUrlQuery& query, const Headers& headers) const;
    /// The HMAC-SHA256 of the text keyed with the decoded account key, in Base64.
    QByteArray sign(const QByteArray& text) const;

    /// Replaces the clock (a null clock restores the system's UTC clock).
    void setClock(const Clock& clock);
    /// The current time in UTC, from the clock.
    QDateTime now() const;

    /// The request URL for an encoded resource path: the endpoint's scheme, the account's
    /// host, no port; the query as Qt writes it fully encoded.
    QUrl requestUrl(const QString& encodedPath, const QUrlQuery& query) const;
    /// The host of every request and link: the account name, a dot and the endpoint's host.
    QString accountHost() const;

private:
    QByteArray m_username;
    QByteArray m_password;
    CloudAzureBlob::StorageClass m_storageClass;
    Clock m_clock;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
