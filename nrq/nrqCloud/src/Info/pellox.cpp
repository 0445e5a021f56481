#include "Info/pellox.h"

#include <QObject>

#include "Core/version.h"
#include "Info/servicehosts.h"
#include "Info/useragent.h"

namespace NRQ {
namespace Cloud {
namespace Info {

const AmazonS3Like::RegionTable Pellox::PelloxRegionTable{
    {QStringLiteral("ap-northeast-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "AP Northeast 1 (Tokyo)"), "s3.ap-northeast-1")},
    {QStringLiteral("ap-northeast-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "AP Northeast 2 (Osaka)"), "s3.ap-northeast-2")},
    {QStringLiteral("ap-southeast-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Singapore"), "s3.ap-southeast-1")},
    {QStringLiteral("ap-southeast-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Sydney (Australia)"), "s3.ap-southeast-2")},
    {QStringLiteral("ca-central-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Toronto (Canada)"), "s3.ca-central-1")},
    {QStringLiteral("eu-central-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU Central 1 (Amsterdam)"), "s3.eu-central-1")},
    {QStringLiteral("eu-central-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU Central 2 (Frankfurt)"), "s3.eu-central-2")},
    {QStringLiteral("eu-west-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU West 1 (London)"), "s3.eu-west-1")},
    {QStringLiteral("eu-west-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU West 2 (Paris)"), "s3.eu-west-2")},
    {QStringLiteral("us-central-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US Central 1 (Texas)"), "s3.us-central-1")},
    {QStringLiteral("us-east-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US East 1 (N. Virginia)"), "s3")},
    {QStringLiteral("us-east-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US East 2 (N. Virginia)"), "s3.us-east-2")},
    {QStringLiteral("us-west-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US West (Oregon)"), "s3.us-west-1")},
};

Pellox::Pellox()
    : Pellox(TypePellox)
{
}

Pellox::Pellox(Type type)
    : AmazonS3Like(type)
{
    m_defaultSignature = V4;
    m_supportSignature = {V2, V4};
    m_defaultEndpoint = hostEndpoint(ServiceHost::PelloxStorage);
    m_supportRegions = true;
    m_defaultRegion = QStringLiteral("us-east-1");
}

Pellox::~Pellox() = default;

const AmazonS3Like::RegionTable& Pellox::regions() const
{
    return PelloxRegionTable;
}

const QString& Pellox::userAgent() const
{
    static const QString agent =
        versionedUserAgent(QStringLiteral("Vantix/Backup/%1.%2.%3"), Core::Version::number(), 3);
    return agent;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
