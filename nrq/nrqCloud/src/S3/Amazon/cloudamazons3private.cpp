#include "S3/Amazon/cloudamazons3private.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

struct StorageClassRow
{
    const QString& setting;
    CloudAmazonS3::StorageClass value;
    const char* header; // null: the provider's default class, no header
};

const StorageClassRow& storageClassRow(int index)
{
    static const StorageClassRow rows[] = {
        {Config::AmazonS3::StorageClassStandard, CloudAmazonS3::Standard, nullptr},
        {Config::AmazonS3::StorageClassStandardIA, CloudAmazonS3::StandardIA, "STANDARD_IA"},
        {Config::AmazonS3::StorageClassRRS, CloudAmazonS3::RRS, "REDUCED_REDUNDANCY"},
        {Config::AmazonS3::StorageClassOneZoneIa, CloudAmazonS3::OneZoneIa, "ONEZONE_IA"},
        {Config::AmazonS3::StorageClassGlacier, CloudAmazonS3::Glacier, "GLACIER"},
        {Config::AmazonS3::StorageClassIntelligentTiering, CloudAmazonS3::IntelligentTiering,
         "INTELLIGENT_TIERING"},
        {Config::AmazonS3::StorageClassGlacierDeepArchive, CloudAmazonS3::GlacierDeepArchive,
         "DEEP_ARCHIVE"},
    };
    return rows[index];
}

constexpr int StorageClassCount = 7;

} // namespace

CloudAmazonS3Private::CloudAmazonS3Private(Type type)
    : CloudAmazonS3LikePrivate(type)
    , m_useAccelerate(false)
    , m_storageClass(CloudAmazonS3::Standard)
    , m_useSSE(false)
{
    setUsePathStyle(false);
}

CloudAmazonS3Private::~CloudAmazonS3Private() = default;

bool CloudAmazonS3Private::setConfig(const QMap<QString, QVariant>& config)
{
    if (config.contains(Config::AmazonS3::UseAccelerate))
        m_useAccelerate = config.value(Config::AmazonS3::UseAccelerate).toBool();
    if (config.contains(Config::AmazonS3::UseSSE))
        m_useSSE = config.value(Config::AmazonS3::UseSSE).toBool();

    const auto storageClass = config.constFind(Config::AmazonS3::StorageClass);
    if (storageClass == config.constEnd()) {
        m_storageClass = CloudAmazonS3::Standard;
    } else {
        const QString text = storageClass.value().toString();
        for (int i = 0; i < StorageClassCount; ++i) {
            if (storageClassRow(i).setting == text) {
                m_storageClass = storageClassRow(i).value;
                break;
            }
        }
    }
    return CloudAmazonS3LikePrivate::setConfig(config);
}

CloudAmazonS3Private::Headers
CloudAmazonS3Private::header(const QMap<QString, QVariant>& metaData) const
{
    Headers headers = CloudAmazonS3LikePrivate::header(metaData);
    for (int i = 0; i < StorageClassCount; ++i) {
        const StorageClassRow& row = storageClassRow(i);
        if (row.value == m_storageClass && row.header)
            headers.insert(QByteArrayLiteral("x-amz-storage-class"), QByteArray(row.header));
    }
    if (m_useSSE)
        headers.insert(QByteArrayLiteral("x-amz-server-side-encryption"), QByteArrayLiteral("AES256"));
    return headers;
}

bool CloudAmazonS3Private::checkS3AccelerateConfig() const
{
    return true;
}

const Info::AmazonS3Like::RegionTable& CloudAmazonS3Private::regions() const
{
    static const Info::AmazonS3Like::RegionTable none;
    const QSharedPointer<Info::AmazonS3Like> record = cloudInfo();
    return record ? record->regions() : none;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
