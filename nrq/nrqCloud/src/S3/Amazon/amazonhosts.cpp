// Amazon's addressing: buckets in the host name, regional and acceleration hosts.

#include "S3/Amazon/cloudamazons3private.h"

namespace NRQ {
namespace Cloud {
namespace Api {

bool CloudAmazonS3Private::usePathStyle(const QString& container) const
{
    if (usePathStyle())
        return true;
    // Host names are case-insensitive, so such a bucket is only reachable in the path.
    return container != container.toLower();
}

QUrl CloudAmazonS3Private::requestEndpoint(const QString& container, bool useRegion) const
{
    const QUrl& base = endpoint();
    const QString host = base.host(QUrl::FullyEncoded);
    const bool pathStyle = usePathStyle(container);

    // Amazon hosts are always reached on the scheme's own port.
    if (container.isEmpty() || pathStyle) {
        QUrl url(QStringLiteral("//s3.") + host, QUrl::TolerantMode);
        url.setScheme(base.scheme());
        // Version 4 writes the bucket into the request path itself.
        if (pathStyle && !container.isEmpty() && signature() == Info::AmazonS3Like::V2)
            url = url.resolved(QUrl(QStringLiteral("./") + container + QLatin1Char('/'),
                                    QUrl::TolerantMode));
        return url;
    }

    QString label;
    if (!useRegion || signature() == Info::AmazonS3Like::V2)
        label = QStringLiteral("s3");
    else if (m_useAccelerate)
        label = QStringLiteral("s3-accelerate");
    else
        label = regions().value(region()).second;
    if (label.isEmpty())
        label = QStringLiteral("s3");

    QUrl url(QStringLiteral("//%1.%2.%3").arg(container, label, host), QUrl::TolerantMode);
    url.setScheme(base.scheme());
    return url;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
