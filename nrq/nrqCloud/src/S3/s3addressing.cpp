// Base URLs of S3 requests: service host, bucket in the path or in the host name.

#include "S3/cloudamazons3likeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// label(r): the endpoint host label of a region, empty for an unknown one.
QString regionLabel(const Info::AmazonS3Like* record, const QString& region)
{
    return record ? record->regions().value(region).second : QString();
}

// A bucket or region host keeps the endpoint's scheme and explicit port: a service
// on its own port answers every host name on that port.
QUrl hostUrl(const QString& host, const QUrl& endpoint)
{
    QUrl url(QStringLiteral("//") + host, QUrl::TolerantMode);
    url.setScheme(endpoint.scheme());
    url.setPort(endpoint.port());
    return url;
}

} // namespace

const QString& CloudAmazonS3LikePrivate::userAgent() const
{
    static const QString none;
    return m_cloudInfo ? m_cloudInfo->userAgent() : none;
}

bool CloudAmazonS3LikePrivate::usePathStyle(const QString& container) const
{
    if (container.isEmpty())
        return false;
    if (m_usePathStyle)
        return true;
    const QChar first = container.at(0);
    if ((first >= QLatin1Char('0') && first <= QLatin1Char('9'))
        || (first.unicode() > 127 && first.category() == QChar::Number_DecimalDigit))
        return true;
    if (container.endsWith(QLatin1Char('.')))
        return true;
    if (container != container.toLower())
        return true;
    // A dotted bucket host would not match the provider's wildcard certificate.
    if (container.contains(QLatin1Char('.'))
        && endpoint().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    return false;
}

QUrl CloudAmazonS3LikePrivate::requestEndpoint(const QString& container, bool useRegion) const
{
    if (m_cloudInfo && m_cloudInfo->supportRegions())
        return requestEndpointSupportRegions(container, useRegion);
    const QUrl& base = endpoint();
    if (container.isEmpty())
        return base;
    // The per-bucket rule decides, so that the host agrees with the path the signers use.
    if (usePathStyle(container))
        return base.resolved(QUrl(QStringLiteral("./") + container + QLatin1Char('/')));
    return hostUrl(QStringLiteral("%1.%2").arg(container, base.host(QUrl::FullyDecoded)), base);
}

QUrl CloudAmazonS3LikePrivate::requestEndpointSupportRegions(const QString& container,
                                                             bool useRegion) const
{
    const QUrl& base = endpoint();
    const QString host = base.host(QUrl::FullyDecoded);
    const Info::AmazonS3Like* record = m_cloudInfo.data();
    const bool pathStyle = usePathStyle(container);
    if (container.isEmpty() || pathStyle) {
        QUrl url = useRegion
                       ? hostUrl(QStringLiteral("%1.%2").arg(regionLabel(record, m_region), host),
                                 base)
                       : hostUrl(QStringLiteral("s3.%1").arg(host), base);
        // Version 4 writes the bucket into the request path itself.
        if (pathStyle && m_signature == Info::AmazonS3Like::V2)
            url = url.resolved(QUrl(QStringLiteral("./") + container + QLatin1Char('/')));
        return url;
    }
    const QString region = useRegion ? m_region : defaultRegion();
    return hostUrl(QStringLiteral("%1.%2.%3").arg(container, regionLabel(record, region), host),
                   base);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
