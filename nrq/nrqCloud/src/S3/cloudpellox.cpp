#include "S3/cloudpellox.h"

#include "S3/cloudamazons3likeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudPellox::CloudPellox()
    : CloudAmazonS3Like(TypePellox)
{
    d_func()->setUsePathStyle(false);
}

CloudPellox::~CloudPellox() = default;

CloudNrqZkPellox::CloudNrqZkPellox()
    : CloudAmazonS3Like(TypeNrqZkPellox)
{
    d_func()->setUsePathStyle(false);
}

CloudNrqZkPellox::~CloudNrqZkPellox() = default;

CloudNrqZkPelloxStage::CloudNrqZkPelloxStage()
    : CloudAmazonS3Like(TypeNrqZkPelloxStage)
{
    d_func()->setUsePathStyle(false);
}

CloudNrqZkPelloxStage::~CloudNrqZkPelloxStage() = default;

CloudPelloxStage::CloudPelloxStage()
    : CloudAmazonS3Like(TypePelloxStage)
{
    d_func()->setUsePathStyle(false);
}

CloudPelloxStage::~CloudPelloxStage() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
