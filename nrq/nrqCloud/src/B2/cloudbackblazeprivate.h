#pragma once

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/cloudhttpprivate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Private part of the Backblaze B2 connection: the key, the account authorization
/// (token, interface and download addresses, the key's capabilities), the User-Agent,
/// the upload addresses and the mapping of B2 error replies to library exceptions.
/// A provider plug-in may derive from it; the order of the virtual operations is fixed.
class CloudBackBlazePrivate : public CloudHttp::CloudHttpPrivate
{
public:
    using Headers = QMap<QByteArray, QByteArray>;

    enum Capabilities : int {
        listKeys = 0,
        writeKeys = 1,
        deleteKeys = 2,
        listBuckets = 3,
        writeBuckets = 4,
        deleteBuckets = 5,
        listFiles = 6,
        readFiles = 7,
        shareFiles = 8,
        writeFiles = 9,
        deleteFiles = 10
    };

    /// The names B2 gives the capabilities in its authorization reply.
    static const QHash<QString, Capabilities>& capabilityNames();

    CloudBackBlazePrivate();

    // Virtual operations, in this order.
    ~CloudBackBlazePrivate() override;
    /// False unless the map holds "AccountId" and "ApplicationKey".
    bool setConfig(const QMap<QString, QVariant>& config) override;
    [[noreturn]] void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders, int status,
                                       const QByteArray& body) override;
    virtual bool checkCapabilities(Capabilities capability) const;
    /// A download-by-name link for the file, valid until expires; empty when there is
    /// nothing to sign. B2 authorizes every file name that begins with the file's name.
    virtual QString signUrl(const QString& container, const QString& path, bool ssl, const QDateTime& expires);
    /// The headers every B2 request starts with: only "User-Agent".
    virtual Headers header() const;
    [[noreturn]] virtual void exceptionForbidden(const Headers& requestHeaders, const Headers& responseHeaders,
                                                 int status, const QByteArray& body);
    [[noreturn]] virtual void exceptionBadRequest(const Headers& requestHeaders, const Headers& responseHeaders,
                                                  int status, const QByteArray& body);
    /// Authorizes the account (the argument is not used); true or an exception.
    virtual bool authorizeAccount(const QString& bucketName);

    void setAccountId(const QByteArray& accountId);
    void setApplicationKey(const QByteArray& applicationKey);
    /// The authorized account id once an authorization gave one, else the key id.
    const QByteArray& accountId() const;
    bool isAuthorizeAccount() const;
    const QByteArray& authorizationToken() const;
    const QUrl& apiUrl() const;
    const QUrl& downloadUrl() const;
    /// Drops the token only, so that the next operation authorizes again.
    void resetAuthorizeAccount();

    /// The single-file upload address of the container's bucket (cached) and its token.
    QPair<QUrl, QByteArray> getUploadUrl(const QString& container);
    void resetUploadUrl();
    /// A fresh part-upload address of a large file: the reply of b2_get_upload_part_url.
    QJsonObject getUploadPartInfo(const QString& container, const QByteArray& fileId);

    /// Authorizes when no token is held.
    void ensureAuthorized(const QString& bucketName);
    /// Throws PermissionError of the type after the warning when the key lacks the capability.
    void requireCapability(Capabilities capability, const char* name,
                           Exception::PermissionError::Type type) const;
    /// POSTs the body as indented JSON to the interface call with the account token and
    /// returns the parsed reply; a reply that is not JSON is InvalidData. The reply is
    /// logged masked, since some calls return tokens.
    QJsonDocument callApi(const char* call, Headers headers, const QJsonObject& body);

    /// Whether the address may carry a B2 token: https with a host.
    static bool isSecureUrl(const QUrl& url);
    /// The reply as JSON; otherwise the error line (the parser's message after text), the
    /// reply masked at debug level and InvalidData carrying the masked reply.
    static QJsonDocument parseReply(const QByteArray& reply, const char* text);

private:
    QByteArray m_keyId;
    QByteArray m_applicationKey;
    QByteArray m_accountId;
    QSet<Capabilities> m_capabilities;
    QByteArray m_authorizationToken;
    QUrl m_apiUrl;
    QUrl m_downloadUrl;
    QUrl m_uploadUrl;
    QByteArray m_uploadToken;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
