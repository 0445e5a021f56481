#include "Info/alibabacloud.h"

#include <QObject>

#include <utility>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

// Object Storage Service domain; a regional host is "<region id>.<domain>".
const char AlibabaOssDomain[] = "aliyuncs.com";

using Row = QPair<QString, QString>;

// The label of every Alibaba region is its id.
std::pair<QString, Row> region(const char* id, const char* displayName)
{
    const QString text = QString::fromLatin1(id);
    return {text, Row(QObject::tr(displayName), text)};
}

} // namespace

const AmazonS3Like::RegionTable AlibabaCloud::AlibabaRegionTable{
    region("oss-ap-northeast-1", QT_TRANSLATE_NOOP("QObject", "Asia Pacific NE 1 (Tokyo)")),
    region("oss-ap-south-1", QT_TRANSLATE_NOOP("QObject", "Asia Pacific SOU 1 (Mumbai)")),
    region("oss-ap-southeast-1", QT_TRANSLATE_NOOP("QObject", "Asia Pacific SE 1 (Singapore)")),
    region("oss-ap-southeast-2", QT_TRANSLATE_NOOP("QObject", "Asia Pacific SE 2 (Sydney)")),
    region("oss-ap-southeast-3", QT_TRANSLATE_NOOP("QObject", "Asia Pacific SE 3 (Kuala Lumpur)")),
    region("oss-cn-beijing", QT_TRANSLATE_NOOP("QObject", "China North 2 (Beijing)")),
    region("oss-cn-hangzhou", QT_TRANSLATE_NOOP("QObject", "China East 1 (Hangzhou)")),
    region("oss-cn-hongkong", QT_TRANSLATE_NOOP("QObject", "Hong Kong")),
    region("oss-cn-huhehaote", QT_TRANSLATE_NOOP("QObject", "China North 5 (huhehaote)")),
    region("oss-cn-qingdao", QT_TRANSLATE_NOOP("QObject", "China North 1 (Qingdao)")),
    region("oss-cn-shanghai", QT_TRANSLATE_NOOP("QObject", "China East 2 (Shanghai)")),
    region("oss-cn-shenzhen", QT_TRANSLATE_NOOP("QObject", "China South 1 (Shenzhen)")),
    region("oss-cn-zhangjiakou", QT_TRANSLATE_NOOP("QObject", "China North 3 (zhangjiakou)")),
    region("oss-eu-central-1", QT_TRANSLATE_NOOP("QObject", "EU Central 1 (Frankfurt)")),
    region("oss-me-east-1", QT_TRANSLATE_NOOP("QObject", "Middle East 1 (Dubai)")),
    region("oss-us-east-1", QT_TRANSLATE_NOOP("QObject", "US East 1 (Virginia)")),
    region("oss-us-west-1", QT_TRANSLATE_NOOP("QObject", "US West 1 (Silicon Valley)")),
};

AlibabaCloud::AlibabaCloud()
    : AmazonS3Like(TypeAlibabaCloud)
{
    m_supportSignature = {V4};
    m_maxFileSize = Q_INT64_C(52776558133248);
    m_maxDeleteCount = 1000;
    m_defaultSignature = V4;
    m_supportArchive = false;
    m_defaultEndpoint = hostEndpoint(AlibabaOssDomain);
    m_supportRegions = true;
    m_defaultRegion = QStringLiteral("oss-cn-hangzhou");
}

AlibabaCloud::~AlibabaCloud() = default;

const AmazonS3Like::RegionTable& AlibabaCloud::regions() const
{
    return AlibabaRegionTable;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
