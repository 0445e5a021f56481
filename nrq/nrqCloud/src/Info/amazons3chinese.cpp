#include "Info/amazons3chinese.h"

#include <QObject>

#include "Info/servicehosts.h"

namespace NRQ {
namespace Cloud {
namespace Info {

const AmazonS3Like::RegionTable AmazonS3Chinese::AmazonS3ChineseRegionTable{
    {QStringLiteral("cn-north-1"), qMakePair(QObject::tr(QT_TRANSLATE_NOOP("QObject", "China")), QStringLiteral("cn-north-1"))},
};

AmazonS3Chinese::AmazonS3Chinese()
    : AmazonS3(TypeAmazonS3Chinese)
{
    m_defaultEndpoint = hostEndpoint(ServiceHost::AmazonS3China);
    m_defaultRegion = QStringLiteral("cn-north-1");
}

const AmazonS3Like::RegionTable& AmazonS3Chinese::regions() const
{
    return AmazonS3ChineseRegionTable;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
