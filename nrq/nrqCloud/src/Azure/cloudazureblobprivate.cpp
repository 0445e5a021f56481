/*
 * Turns blob operations into signed HTTP requests. setConfig() supplies the account name, key and
 * tier; get, put, post, delete_ and head each call signature(), which completes the caller's
 * header map, and then hand the URL and a copy of that map to the operation of the same name in
 * CloudHttpPrivate. The account therefore has to be set before the first request, and a header
 * that takes part in the signature must be in the map before signature() runs. header() and
 * metaDataFromHeader() translate between file metadata and header names, one for uploads, the
 * other for downloads.
 */
#include "Azure/cloudazureblobprivate.h"

#include "Core/version.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Info/servicehosts.h"
#include "Info/useragent.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QIODevice>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Object metadata headers. The permissions name keeps the spelling that blobs
// already stored carry.
const QByteArray HeaderBlobContentEncoding("x-ms-blob-content-encoding");
// Uploads state the encoding under the x-ms-blob- name above, while the reply carries it as the
// plain header. Reply headers are keyed in lower case, hence this spelling.
const QByteArray HeaderContentEncodingLower("content-encoding");
const QByteArray HeaderPermissions("x-ms-meta-nrunixpermissons");
const QByteArray HeaderRealSize("x-ms-meta-nrrealsize");
const QByteArray HeaderEncryptionInfo("x-ms-meta-nrencryptioninfo");
// The map compares keys case by case, and stringToSign() looks up exactly "Content-Type" and
// "Content-Length". Another spelling here would be sent but signed as an empty line.
const QByteArray HeaderContentType("Content-Type");
const QByteArray HeaderContentLength("Content-Length");

// Text up to the first zero byte.
QString textOf(const QByteArray& bytes)
{
    // indexOf() gives -1 when there is no zero byte, and then the whole text is taken.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// Letters, digits and hyphens; empty is allowed (requests then go to the endpoint host).
bool isHostLabel(const QByteArray& name)
{
    // A dot is refused too: "my.account" would add a further label to the host instead of naming
    // one account.
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// Called by both put() overloads before signing, since the length is part of the string to sign. A
// size of 1024 is signed as "1024"; a size of 0 adds no header and is signed as an empty line.
void setLengthOfBody(CloudAzureBlobPrivate::Headers& headers, qint64 size)
{
    if (size != 0)
        headers.insert(HeaderContentLength, QByteArray::number(size));
}

} // namespace

const QByteArray CloudAzureBlobPrivate::ServiceVersion("2017-04-17");

CloudAzureBlobPrivate::CloudAzureBlobPrivate()
    : CloudHttpPrivate()
    , m_storageClass(CloudAzureBlob::Default)
{
}

CloudAzureBlobPrivate::~CloudAzureBlobPrivate() = default;

// Both tests come before the first assignment, so a configuration refused here leaves the earlier
// account name, key and tier in force.
bool CloudAzureBlobPrivate::setConfig(const QVariantMap& config)
{
    // Only the presence of the two keys is tested. An empty account name passes, and accountHost()
    // then uses the endpoint's host without a prefix.
    if (!config.contains(Config::AzureBlob::Username) || !config.contains(Config::AzureBlob::Password))
        return false;
    const QByteArray username = config.value(Config::AzureBlob::Username).toByteArray();
    if (!isHostLabel(username)) {
        // The name becomes the first label of every request's host.
        NrqDebug("NRC").error() << "Storage account name is not a valid host name label";
        return false;
    }
    m_username = username;
    // Kept in its Base64 form; sign() decodes it each time a request is signed.
    m_password = config.value(Config::AzureBlob::Password).toByteArray();

    const auto tier = config.constFind(Config::AzureBlob::StorageClass);
    // A configuration without the key resets the tier to Default, unlike one with an unknown text.
    // After "Hot", a map lacking the key ends the tier requests that follow uploads.
    if (tier == config.constEnd()) {
        m_storageClass = CloudAzureBlob::Default;
    } else {
        const QString name = tier.value().toString();
        if (name == Config::AzureBlob::StorageClassHot)
            m_storageClass = CloudAzureBlob::Hot;
        else if (name == Config::AzureBlob::StorageClassCool)
            m_storageClass = CloudAzureBlob::Cool;
        else if (name == Config::AzureBlob::StorageClassArchive)
            m_storageClass = CloudAzureBlob::Archive;
        // Any other text, "Default" among them, keeps the tier in force.
    }
    return CloudHttpPrivate::setConfig(config);
}

QString CloudAzureBlobPrivate::userAgent() const
{
    // Product tokens: partner network, maker, backup product (major.minor), client library.
    static const QString agent =
        Info::versionedUserAgent(QStringLiteral("APN/1.0 QuillmarshLab/1.0 Backup/%1.%2 NrqCloud/%1.%2.%3"),
                                 Core::Version::number(), 3)
        + QStringLiteral(" (") + QLatin1String(Info::ServiceHost::MakerWebSite) + QLatin1Char(')');
    return agent;
}

void CloudAzureBlobPrivate::setUsername(const QByteArray& username)
{
    m_username = username;
}

void CloudAzureBlobPrivate::setPassword(const QByteArray& password)
{
    m_password = password;
}

void CloudAzureBlobPrivate::setStorageClass(CloudAzureBlob::StorageClass storageClass)
{
    m_storageClass = storageClass;
}

CloudAzureBlob::StorageClass CloudAzureBlobPrivate::storageClass() const
{
    return m_storageClass;
}

void CloudAzureBlobPrivate::setClock(const Clock& clock)
{
    m_clock = clock;
}

QDateTime CloudAzureBlobPrivate::now() const
{
    // An empty clock tests false and the system time is used. A clock that returns local time is
    // converted, because the date header is written with a fixed "GMT" ending: 14:00 at UTC+2 has
    // to be sent as 12:00.
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

// Works as a filter as well as a translation: a metadata key without a match leaves name null and
// is dropped, so the map from an earlier download can be passed in without its other reply headers
// being sent.
CloudAzureBlobPrivate::Headers CloudAzureBlobPrivate::header(const QVariantMap& metaData) const
{
    Headers headers;
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
        const QString& key = it.key();
        const QByteArray* name = nullptr;
        if (key == CloudFileMetaData::ContentEncoding)
            name = &HeaderBlobContentEncoding;
        else if (key == CloudFileMetaData::FilePermissions)
            name = &HeaderPermissions;
        else if (key == CloudFileMetaData::RealSize)
            name = &HeaderRealSize;
        else if (key == CloudFileMetaData::EncryptionHeader)
            name = &HeaderEncryptionInfo;
        else if (key == CloudFileMetaData::ContentType)
            name = &HeaderContentType;
        if (name)
            headers.insert(*name, it.value().toString().toUtf8());
    }
    return headers;
}

// The counterpart of header(), but not a filter: a reply header without a match is kept under its
// own lower-case name, so callers also see entries such as "etag" when the service sends them.
QVariantMap CloudAzureBlobPrivate::metaDataFromHeader(const Headers& headers) const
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
        // Names and values alike are cut at the first zero byte.
        metaData.insert(key, textOf(it.value()));
    }
    return metaData;
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::get(const QString& container, const QString& path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QByteArray& body, const QUuid& progressId)
{
    // Adds the date, version and authorization to the caller's map as well. A map used before can
    // be signed again, because insert() replaces the old date and authorization, and the
    // authorization is not part of the string to sign.
    const SignedRequest request = signature(GET, container, path, query, headers);
    // A separate copy, so whatever the engine does to it stays out of the caller's map.
    Headers sent = request.second;
    return CloudHttpPrivate::get(request.first, sent, body, progressId);
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::get(const QString& container, const QString& path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QIODevice* device, const QUuid& progressId)
{
    const SignedRequest request = signature(GET, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::get(request.first, sent, device, progressId);
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::put(const QString& container, const QString& path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        const QByteArray& body, const QUuid& progressId)
{
    // Must precede signature(): a length added afterwards would be sent but not covered by the
    // signature, and the service would reject the request.
    setLengthOfBody(headers, body.size());
    const SignedRequest request = signature(PUT, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::put(request.first, sent, body, progressId);
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::put(const QString& container, const QString& path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QSharedPointer<QIODevice> device, qint64 size,
                                                        const QUuid& progressId)
{
    // The signed length is the size argument; the device is not asked for it here. The caller has
    // to pass the number of bytes that will really be sent.
    setLengthOfBody(headers, size);
    const SignedRequest request = signature(PUT, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::put(request.first, sent, device, size, progressId);
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::post(const QString& container, const QString& path,
                                                         const QUrlQuery& query, Headers& headers,
                                                         const QByteArray& body, const QUuid& progressId)
{
    const SignedRequest request = signature(POST, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::post(request.first, sent, body, progressId);
}

// Error replies surface as exceptions from the engine. The status 202 the service gives for an
// accepted deletion is among them, and CloudAzureBlob::delete_() filters it out.
CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::delete_(const QString& container, const QString& path,
                                                            const QUrlQuery& query, Headers& headers)
{
    const SignedRequest request = signature(DELETE, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::delete_(request.first, sent);
}

CloudAzureBlobPrivate::Reply CloudAzureBlobPrivate::head(const QString& container, const QString& path,
                                                         const QUrlQuery& query, Headers& headers)
{
    // The method name is the first line of the string to sign, so a HEAD needs its own signature
    // even where URL and headers equal those of a GET.
    const SignedRequest request = signature(HEAD, container, path, query, headers);
    Headers sent = request.second;
    return CloudHttpPrivate::head(request.first, sent);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
