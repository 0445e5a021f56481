#include "Info/pelloxstage.h"

#include <QObject>

#include "Info/servicehosts.h"

namespace NRQ {
namespace Cloud {
namespace Info {

const AmazonS3Like::RegionTable PelloxStage::PelloxStageRegionTable{
    {QStringLiteral("us-east-1"),
     qMakePair(QObject::tr(QT_TRANSLATE_NOOP("QObject", "US East 1 (N. Virginia)")), QStringLiteral("s3"))},
    {QStringLiteral("us-west-1"),
     qMakePair(QObject::tr(QT_TRANSLATE_NOOP("QObject", "US West (Oregon)")), QStringLiteral("s3.us-west-1"))},
};

PelloxStage::PelloxStage()
    : PelloxStage(TypePelloxStage)
{
}

PelloxStage::PelloxStage(Type type)
    : Pellox(type)
{
    m_defaultEndpoint = hostEndpoint(ServiceHost::PelloxStageStorage);
}

PelloxStage::~PelloxStage() = default;

const AmazonS3Like::RegionTable& PelloxStage::regions() const
{
    return PelloxStageRegionTable;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
