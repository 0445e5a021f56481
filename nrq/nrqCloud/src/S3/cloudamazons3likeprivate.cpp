#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Info/infofactory.h"

#include <QBuffer>
#include <QIODevice>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// S3 headers of the object metadata. The permissions name keeps the spelling
// that objects already stored carry.
const char HeaderContentEncoding[] = "Content-Encoding";
const char HeaderContentEncodingLower[] = "content-encoding";
const char HeaderPermissions[] = "x-amz-meta-nr-unix-permissons";
const char HeaderRealSize[] = "x-amz-meta-nr-realsize";
const char HeaderEncryptionInfo[] = "x-amz-meta-nr-encryptioninfo";
const char HeaderContentType[] = "Content-Type";

// Text up to the first zero byte.
QString textOf(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// An in-memory body as the device an upload reads.
QSharedPointer<QIODevice> readBuffer(const QByteArray& body)
{
    QSharedPointer<QBuffer> buffer(new QBuffer());
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

CloudAmazonS3LikePrivate::CloudAmazonS3LikePrivate(Type type)
    : CloudHttpPrivate()
    , m_signature(Info::AmazonS3Like::V2)
    , m_usePathStyle(true)
    , m_cloudInfo(qSharedPointerDynamicCast<Info::AmazonS3Like>(Info::InfoFactory::create(type)))
{
    m_region = defaultRegion();
}

CloudAmazonS3LikePrivate::~CloudAmazonS3LikePrivate() = default;

bool CloudAmazonS3LikePrivate::setConfig(const QMap<QString, QVariant>& config)
{
    if (!config.contains(Config::S3::AccessKey) || !config.contains(Config::S3::SecretKey))
        return false;
    m_accessKey = config.value(Config::S3::AccessKey).toByteArray();
    m_secretKey = config.value(Config::S3::SecretKey).toByteArray();
    if (config.contains(Config::S3::Signature)) {
        m_signature = config.value(Config::S3::Signature) == QVariant(Config::S3::SignatureV4)
                          ? Info::AmazonS3Like::V4
                          : Info::AmazonS3Like::V2;
    }
    if (config.contains(Config::S3::Region))
        m_region = config.value(Config::S3::Region).toString();
    return CloudHttpPrivate::setConfig(config);
}

QString CloudAmazonS3LikePrivate::defaultRegion() const
{
    return m_cloudInfo ? m_cloudInfo->defaultRegion() : QString();
}

void CloudAmazonS3LikePrivate::setClock(const Clock& clock)
{
    m_clock = clock;
}

CloudAmazonS3LikePrivate::SigningTime::SigningTime(const CloudAmazonS3LikePrivate* owner)
    : m_owner(owner)
    , m_outermost(!owner->m_signingTime.isValid())
{
    if (m_outermost)
        m_owner->m_signingTime = m_owner->m_clock ? m_owner->m_clock().toUTC()
                                                  : QDateTime::currentDateTimeUtc();
}

CloudAmazonS3LikePrivate::SigningTime::~SigningTime()
{
    if (m_outermost)
        m_owner->m_signingTime = QDateTime();
}

QDateTime CloudAmazonS3LikePrivate::signingTime() const
{
    if (m_signingTime.isValid())
        return m_signingTime;
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

QUrl CloudAmazonS3LikePrivate::urlWithPath(const QUrl& endpoint, const QString& encodedPath,
                                           const QUrlQuery& query)
{
    QUrl url = endpoint;
    url.setPath(encodedPath, QUrl::TolerantMode);
    url.setQuery(query);
    return url;
}

const QByteArray CloudAmazonS3LikePrivate::UnsignedPayload = QByteArrayLiteral("UNSIGNED-PAYLOAD");

QByteArray CloudAmazonS3LikePrivate::hostHeader(const QUrl& url)
{
    QString host = url.host(QUrl::FullyDecoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = url.port();
    const QString scheme = url.scheme().toLower();
    const bool schemePort = (scheme == QLatin1String("http") && port == 80)
                            || (scheme == QLatin1String("https") && port == 443);
    if (port != -1 && !schemePort)
        host += QLatin1Char(':') + QString::number(port);
    return host.toUtf8();
}

bool CloudAmazonS3LikePrivate::hasHeader(const Headers& headers, const QByteArray& name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (qstricmp(it.key().constData(), name.constData()) == 0)
            return true;
    }
    return false;
}

QByteArray CloudAmazonS3LikePrivate::headerValue(const Headers& headers, const QByteArray& name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (qstricmp(it.key().constData(), name.constData()) == 0)
            return it.value();
    }
    return QByteArray();
}

void CloudAmazonS3LikePrivate::removeHeader(Headers& headers, const QByteArray& name)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (qstricmp(it.key().constData(), name.constData()) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
}

void CloudAmazonS3LikePrivate::setHeader(Headers& headers, const QByteArray& name,
                                         const QByteArray& value)
{
    removeHeader(headers, name);
    headers.insert(name, value);
}

QString CloudAmazonS3LikePrivate::maskAccessKey(const QByteArray& text) const
{
    QString result = QString::fromUtf8(text);
    if (!m_accessKey.isEmpty()) {
        const QString key = QString::fromUtf8(m_accessKey);
        result.replace(key, QStringLiteral("***"));
        result.replace(uriEncode(key, true), QStringLiteral("***"));
    }
    return result;
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::get(const QString& container, QString path, const QUrlQuery& query,
                              Headers& headers, bool useRegion, QByteArray& body,
                              const QUuid& progressId)
{
    const SignedRequest request =
        signature(GET, container, path, query, headers, useRegion, QSharedPointer<QIODevice>(), 0);
    Headers sent = request.second;
    return CloudHttpPrivate::get(request.first, sent, body, progressId);
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::get(const QString& container, QString path, const QUrlQuery& query,
                              Headers& headers, bool useRegion, QIODevice* device,
                              const QUuid& progressId)
{
    const SignedRequest request =
        signature(GET, container, path, query, headers, useRegion, QSharedPointer<QIODevice>(), 0);
    Headers sent = request.second;
    return CloudHttpPrivate::get(request.first, sent, device, progressId);
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::put(const QString& container, QString path, const QUrlQuery& query,
                              Headers& headers, bool useRegion, const QByteArray& body,
                              const QUuid& progressId)
{
    return put(container, path, query, headers, useRegion, readBuffer(body), body.size(),
               progressId);
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::put(const QString& container, QString path, const QUrlQuery& query,
                              Headers& headers, bool useRegion, QSharedPointer<QIODevice> device,
                              qint64 size, const QUuid& progressId)
{
    const SignedRequest request =
        signature(PUT, container, path, query, headers, useRegion, device, size);
    Headers sent = request.second;
    const Reply reply = CloudHttpPrivate::put(request.first, sent, device, size, progressId);
    checkErrorDocument(sent, reply.second, reply.first);
    return reply;
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::post(const QString& container, QString path, const QUrlQuery& query,
                               Headers& headers, bool useRegion, const QByteArray& body,
                               const QUuid& progressId)
{
    return post(container, path, query, headers, useRegion, readBuffer(body), body.size(),
                progressId);
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::post(const QString& container, QString path, const QUrlQuery& query,
                               Headers& headers, bool useRegion, QSharedPointer<QIODevice> device,
                               qint64 size, const QUuid& progressId)
{
    const SignedRequest request =
        signature(POST, container, path, query, headers, useRegion, device, size);
    Headers sent = request.second;
    const Reply reply = CloudHttpPrivate::post(request.first, sent, device, size, progressId);
    checkErrorDocument(sent, reply.second, reply.first);
    return reply;
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::delete_(const QString& container, QString path, const QUrlQuery& query,
                                  Headers& headers, bool useRegion)
{
    const SignedRequest request = signature(DELETE, container, path, query, headers, useRegion,
                                            QSharedPointer<QIODevice>(), 0);
    Headers sent = request.second;
    return CloudHttpPrivate::delete_(request.first, sent);
}

CloudAmazonS3LikePrivate::Reply
CloudAmazonS3LikePrivate::head(const QString& container, QString path, const QUrlQuery& query,
                               Headers& headers, bool useRegion)
{
    const SignedRequest request = signature(HEAD, container, path, query, headers, useRegion,
                                            QSharedPointer<QIODevice>(), 0);
    Headers sent = request.second;
    return CloudHttpPrivate::head(request.first, sent);
}

CloudAmazonS3LikePrivate::Headers
CloudAmazonS3LikePrivate::header(const QMap<QString, QVariant>& metaData) const
{
    Headers headers;
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
        const QString& key = it.key();
        const char* name = nullptr;
        if (key == CloudFileMetaData::ContentEncoding)
            name = HeaderContentEncoding;
        else if (key == CloudFileMetaData::FilePermissions)
            name = HeaderPermissions;
        else if (key == CloudFileMetaData::RealSize)
            name = HeaderRealSize;
        else if (key == CloudFileMetaData::EncryptionHeader)
            name = HeaderEncryptionInfo;
        else if (key == CloudFileMetaData::ContentType)
            name = HeaderContentType;
        if (name)
            headers.insert(QByteArray(name), it.value().toString().toUtf8());
    }
    return headers;
}

QVariantMap CloudAmazonS3LikePrivate::metaDataFromHeader(const Headers& headers) const
{
    QVariantMap metaData;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray& name = it.key();
        QString key;
        if (name == HeaderContentEncodingLower)
            key = CloudFileMetaData::ContentEncoding;
        else if (name == HeaderPermissions)
            key = CloudFileMetaData::FilePermissions;
        else if (name == HeaderRealSize)
            key = CloudFileMetaData::RealSize;
        else if (name == HeaderEncryptionInfo)
            key = CloudFileMetaData::EncryptionHeader;
        else
            key = textOf(name);
        metaData.insert(key, textOf(it.value()));
    }
    return metaData;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
