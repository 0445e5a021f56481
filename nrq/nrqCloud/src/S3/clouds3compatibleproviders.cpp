#include "S3/clouds3compatibleproviders.h"

#include "S3/cloudamazons3likeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudScality::CloudScality()
    : CloudAmazonS3Like(TypeScality)
{
}

CloudScality::~CloudScality() = default;

CloudDreamObjects::CloudDreamObjects()
    : CloudAmazonS3Like(TypeDreamObjects)
{
}

CloudDreamObjects::~CloudDreamObjects() = default;

CloudCloudian::CloudCloudian()
    : CloudAmazonS3Like(TypeCloudian)
{
}

CloudCloudian::~CloudCloudian() = default;

CloudThinkOn::CloudThinkOn()
    : CloudAmazonS3Like(TypeThinkOn)
{
}

CloudThinkOn::~CloudThinkOn() = default;

CloudAruba::CloudAruba()
    : CloudAmazonS3Like(TypeAruba)
{
}

CloudAruba::~CloudAruba() = default;

CloudTiscali::CloudTiscali()
    : CloudAmazonS3Like(TypeTiscali)
{
}

CloudTiscali::~CloudTiscali() = default;

CloudSeeweb::CloudSeeweb()
    : CloudAmazonS3Like(TypeSeeweb)
{
}

CloudSeeweb::~CloudSeeweb() = default;

CloudCenturyLink::CloudCenturyLink()
    : CloudAmazonS3Like(TypeCenturyLink)
{
}

CloudCenturyLink::~CloudCenturyLink() = default;

CloudDunkel::CloudDunkel()
    : CloudAmazonS3Like(TypeDunkel)
{
}

CloudDunkel::~CloudDunkel() = default;

CloudConnectria::CloudConnectria()
    : CloudAmazonS3Like(TypeConnectria)
{
}

CloudConnectria::~CloudConnectria() = default;

CloudHostEurope::CloudHostEurope()
    : CloudAmazonS3Like(TypeHostEurope)
{
}

CloudHostEurope::~CloudHostEurope() = default;

CloudGreenQloud::CloudGreenQloud()
    : CloudAmazonS3Like(TypeGreenQloud)
{
}

CloudGreenQloud::~CloudGreenQloud() = default;

CloudConstant::CloudConstant()
    : CloudAmazonS3Like(TypeConstant)
{
}

CloudConstant::~CloudConstant() = default;

CloudWebzilla::CloudWebzilla()
    : CloudAmazonS3Like(TypeWebzilla)
{
}

CloudWebzilla::~CloudWebzilla() = default;

CloudVerizon::CloudVerizon()
    : CloudAmazonS3Like(TypeVerizon)
{
}

CloudVerizon::~CloudVerizon() = default;

CloudMinio::CloudMinio()
    : CloudAmazonS3Like(TypeMinio)
{
    const QSharedPointer<Info::AmazonS3Like> record = info().dynamicCast<Info::AmazonS3Like>();
    d_func()->setSignature(record->defaultSignature());
    d_func()->setUsePathStyle(true);
}

CloudMinio::~CloudMinio() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
