#include "Info/amazons3.h"

#include <QObject>

#include "Core/version.h"
#include "Info/servicehosts.h"
#include "Info/useragent.h"

namespace NRQ {
namespace Cloud {
namespace Info {

const AmazonS3Like::RegionTable AmazonS3::AmazonS3RegionTable{
    {QStringLiteral("af-south-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Africa (Cape Town)"), "s3.af-south-1")},
    {QStringLiteral("ap-east-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Hong Kong)"), "s3-ap-east-1")},
    {QStringLiteral("ap-northeast-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Tokyo)"), "s3-ap-northeast-1")},
    {QStringLiteral("ap-northeast-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Seoul)"), "s3-ap-northeast-2")},
    {QStringLiteral("ap-northeast-3"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Osaka)"), "s3-ap-northeast-3")},
    {QStringLiteral("ap-south-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Mumbai)"), "s3-ap-south-1")},
    {QStringLiteral("ap-southeast-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Singapore)"), "s3-ap-southeast-1")},
    {QStringLiteral("ap-southeast-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "APAC (Sydney)"), "s3-ap-southeast-2")},
    {QStringLiteral("ca-central-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Canada (Central)"), "s3-ca-central-1")},
    {QStringLiteral("eu-central-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (Frankfurt)"), "s3-eu-central-1")},
    {QStringLiteral("eu-north-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (Stockholm)"), "s3-eu-north-1")},
    {QStringLiteral("eu-south-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (Milan)"), "s3.eu-south-1")},
    {QStringLiteral("eu-west-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (Ireland)"), "s3-eu-west-1")},
    {QStringLiteral("eu-west-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (London)"), "s3-eu-west-2")},
    {QStringLiteral("eu-west-3"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "EU (Paris)"), "s3-eu-west-3")},
    {QStringLiteral("me-south-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "Middle East (Bahrain)"), "s3-me-south-1")},
    {QStringLiteral("sa-east-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "SA East (Sao Paulo)"), "s3-sa-east-1")},
    {QStringLiteral("us-east-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US East (N. Virginia)"), "s3")},
    {QStringLiteral("us-east-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US East (Ohio)"), "s3-us-east-2")},
    {QStringLiteral("us-west-1"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US West (N. California)"), "s3-us-west-1")},
    {QStringLiteral("us-west-2"),
     regionRow(QT_TRANSLATE_NOOP("QObject", "US West (Oregon)"), "s3-us-west-2")},
};

AmazonS3::AmazonS3()
    : AmazonS3(TypeAmazonS3)
{
}

AmazonS3::AmazonS3(Type type)
    : AmazonS3Like(type)
{
    m_supportSignature = {V2, V4};
    m_maxDeleteCount = 1000;
    m_defaultSignature = V4;
    m_supportArchive = true;
    m_defaultEndpoint = hostEndpoint(ServiceHost::AmazonS3);
    m_supportContinueUpload = true;
}

AmazonS3::~AmazonS3() = default;

const AmazonS3Like::RegionTable& AmazonS3::regions() const
{
    return AmazonS3RegionTable;
}

const QString& AmazonS3::userAgent() const
{
    static const QString agent = versionedUserAgent(
        QStringLiteral("APN/1.0 QuillmarshLab/1.0 Backup/%1.%2"), Core::Version::number(), 2);
    return agent;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
