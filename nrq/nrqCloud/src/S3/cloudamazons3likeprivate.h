#pragma once

#include "Foundation/Http/cloudhttpprivate.h"
#include "Info/amazons3like.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

#include <functional>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Utility {
class BodyDigest;
}

namespace Api {

/// Feeds the `size` bytes from the device's position that a request will send to the
/// digest and puts the position back. Returns false, reading nothing, for a one-way
/// device (its body would be gone); throws InvalidArgument when the device holds fewer
/// bytes or cannot be put back.
bool digestRequestBody(QIODevice* device, qint64 size, Utility::BodyDigest& digest);

/// Request engine of an S3-family connection: holds the credentials, signature
/// version, region and addressing style, and addresses, signs and sends every
/// S3 request; maps the providers' error replies to library exceptions.
class CloudAmazonS3LikePrivate : public CloudHttp::CloudHttpPrivate
{
public:
    using Headers = QMap<QByteArray, QByteArray>;
    /// Response body (PUT, POST, DELETE; empty for GET and HEAD) and response headers.
    using Reply = QPair<QByteArray, Headers>;
    /// Request URL and the complete header map to send.
    using SignedRequest = QPair<QUrl, Headers>;
    using Signature = Info::AmazonS3Like::Signature;
    /// Source of the current UTC time; replaceable so signatures can be reproduced.
    using Clock = std::function<QDateTime()>;

    explicit CloudAmazonS3LikePrivate(Type type);

    // Virtual operations, in this order.
    ~CloudAmazonS3LikePrivate() override;
    bool setConfig(const QMap<QString, QVariant>& config) override;
    [[noreturn]] void exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                       int status, const QByteArray& body) override;

    /// Request headers for object metadata of an upload.
    virtual Headers header(const QMap<QString, QVariant>& metaData) const;
    /// Time-limited GET link; empty when the arguments are refused.
    virtual QString signUrl(const QString& container, const QString& path, bool ssl,
                            const QDateTime& expires);
    /// Addresses and signs one request with the configured version; adds the signer's
    /// headers to the caller's map.
    virtual SignedRequest signature(RequestType type, const QString& container, QString path,
                                    const QUrlQuery& query, Headers& headers, bool useRegion,
                                    QSharedPointer<QIODevice> body, qint64 size);

    virtual Reply get(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, bool useRegion, QByteArray& body, const QUuid& progressId);
    virtual Reply get(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, bool useRegion, QIODevice* device, const QUuid& progressId);
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, bool useRegion, const QByteArray& body,
                      const QUuid& progressId);
    virtual Reply put(const QString& container, QString path, const QUrlQuery& query,
                      Headers& headers, bool useRegion, QSharedPointer<QIODevice> device,
                      qint64 size, const QUuid& progressId);
    virtual Reply post(const QString& container, QString path, const QUrlQuery& query,
                       Headers& headers, bool useRegion, const QByteArray& body,
                       const QUuid& progressId);
    virtual Reply post(const QString& container, QString path, const QUrlQuery& query,
                       Headers& headers, bool useRegion, QSharedPointer<QIODevice> device,
                       qint64 size, const QUuid& progressId);
    virtual Reply delete_(const QString& container, QString path, const QUrlQuery& query,
                          Headers& headers, bool useRegion);
    virtual Reply head(const QString& container, QString path, const QUrlQuery& query,
                       Headers& headers, bool useRegion);

    virtual SignedRequest signatureAws2(RequestType type, const QUrl& endpoint,
                                        const QString& container, const QString& path,
                                        const QUrlQuery& query, Headers& headers);
    virtual QByteArray headerAws2(RequestType type, const QString& resource, const QUrlQuery& query,
                                  const Headers& headers, const QByteArray& digest,
                                  const QString& container);
    virtual SignedRequest signatureAws4(RequestType type, const QUrl& endpoint,
                                        const QString& container, const QString& path,
                                        const QUrlQuery& query, Headers& headers, bool useRegion,
                                        QSharedPointer<QIODevice> body, qint64 size);
    virtual QByteArray headerAws4(RequestType type, const QString& uri, const QUrlQuery& query,
                                  const Headers& headers, const QString& region,
                                  const QString& container);

    [[noreturn]] virtual void exceptionBadRequest(const Headers& requestHeaders,
                                                  const Headers& responseHeaders, int status,
                                                  const QByteArray& body);
    [[noreturn]] virtual void exceptionForbidden(const Headers& requestHeaders,
                                                 const Headers& responseHeaders, int status,
                                                 const QByteArray& body);
    [[noreturn]] virtual void exceptionNotFound(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);
    [[noreturn]] virtual void exceptionRedirect(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);
    [[noreturn]] virtual void exceptionConflict(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body);
    [[noreturn]] virtual void exceptionServiceUnavailable(const Headers& requestHeaders,
                                                          const Headers& responseHeaders,
                                                          int status, const QByteArray& body);

    virtual const QString& userAgent() const;
    /// Base URL of a request: service host and, in path style, the bucket.
    virtual QUrl requestEndpoint(const QString& container, bool useRegion) const;
    virtual QUrl requestEndpointSupportRegions(const QString& container, bool useRegion) const;
    /// Whether this bucket is addressed in the path rather than in the host name.
    virtual bool usePathStyle(const QString& container) const;

    // Field accessors.
    Signature signature() const { return m_signature; }
    void setSignature(Signature signature) { m_signature = signature; }
    void setAccessKey(const QByteArray& accessKey) { m_accessKey = accessKey; }
    void setSecretKey(const QByteArray& secretKey) { m_secretKey = secretKey; }
    const QString& region() const { return m_region; }
    void setRegion(const QString& region) { m_region = region; }
    bool usePathStyle() const { return m_usePathStyle; }
    void setUsePathStyle(bool usePathStyle) { m_usePathStyle = usePathStyle; }
    QSharedPointer<Info::AmazonS3Like> cloudInfo() const { return m_cloudInfo; }
    /// The provider record's default region (not the region field).
    QString defaultRegion() const;

    /// Object metadata of a download from its response headers.
    QVariantMap metaDataFromHeader(const Headers& headers) const;

    // Signing steps, public so that they can be checked against other implementations.
    QByteArray string2signAws2(RequestType type, const QString& resource, const QUrlQuery& query,
                               const Headers& headers, const QByteArray& digest) const;
    QByteArray signatureAws2Hash(const QByteArray& stringToSign) const;
    QString signUrlAws2(const QString& container, const QString& path, bool ssl,
                        const QDateTime& expires);
    QByteArray string2signAws4(RequestType type, const QString& uri, const QUrlQuery& query,
                               const Headers& headers, const QString& region, bool presign) const;
    /// The canonical request of the string to sign (its last line is hashed there).
    QByteArray canonicalRequestAws4(RequestType type, const QString& uri, const QUrlQuery& query,
                                    const Headers& headers, bool presign) const;
    QByteArray signatureAws4Hash(RequestType type, const QString& uri, const QUrlQuery& query,
                                 const Headers& headers, const QString& region, bool presign) const;
    QString signUrlAws4(const QString& container, const QString& path, bool ssl,
                        const QDateTime& expires);
    QUrlQuery queryAws4ForSignUrl(const QDateTime& expires, const Headers& headers) const;

    /// S3 percent-encoding (Utility::uriEncode) as text: unreserved characters kept,
    /// "/" kept unless encodeSlash, everything else as %XX of its UTF-8 bytes.
    static QString uriEncode(const QString& text, bool encodeSlash);
    /// The query with every name and value (taken as plain text) passed through uriEncode.
    static QUrlQuery urlQueryEncode(const QUrlQuery& query, bool encodeSlash);

    /// A plain text (a key, prefix or marker) as the text of a QUrlQuery item, which
    /// would read a "%" followed by two hex digits as an escape.
    static QString queryText(const QString& plain);

    /// The payload hash of a version-4 request whose body is not read for its signature.
    static const QByteArray UnsignedPayload;

    /// The "Host" value for a URL: the host, with the port unless it is the scheme's own
    /// (80 for http, 443 for https); an IPv6 address in brackets.
    static QByteArray hostHeader(const QUrl& url);

    /// Header lookup and replacement by name in any letter case.
    static bool hasHeader(const Headers& headers, const QByteArray& name);
    static QByteArray headerValue(const Headers& headers, const QByteArray& name);
    static void removeHeader(Headers& headers, const QByteArray& name);
    /// Removes every entry of that name in any case, then adds name = value.
    static void setHeader(Headers& headers, const QByteArray& name, const QByteArray& value);

    /// Longest validity of a version-4 link, in seconds.
    static constexpr qint64 MaxAws4LinkSeconds = 604800;

    /// Replaces the clock (a null clock restores the system's UTC clock).
    void setClock(const Clock& clock);

protected:
    /// Keeps one clock reading for the whole of a signature: every date, scope and key
    /// computed while the outermost scope lives uses the same instant.
    class SigningTime
    {
    public:
        explicit SigningTime(const CloudAmazonS3LikePrivate* owner);
        ~SigningTime();
        SigningTime(const SigningTime&) = delete;
        SigningTime& operator=(const SigningTime&) = delete;

    private:
        const CloudAmazonS3LikePrivate* m_owner;
        bool m_outermost;
    };

    /// The instant of the signature in progress, or a fresh clock reading outside one.
    QDateTime signingTime() const;
    /// The request URL: endpoint with the given percent-encoded path set as it stands,
    /// so "." and ".." segments of object keys are never resolved away.
    static QUrl urlWithPath(const QUrl& endpoint, const QString& encodedPath,
                            const QUrlQuery& query);
    /// The text for the log with the access key id replaced by a mask.
    QString maskAccessKey(const QByteArray& text) const;
    /// Throws the mapped exception when a success reply carries an S3 error document.
    void checkErrorDocument(const Headers& requestHeaders, const Headers& responseHeaders,
                            const QByteArray& body);

private:
    Signature m_signature;
    QByteArray m_accessKey;
    QByteArray m_secretKey;
    QString m_region;
    bool m_usePathStyle;
    QSharedPointer<Info::AmazonS3Like> m_cloudInfo;

    Clock m_clock;
    mutable QDateTime m_signingTime;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
