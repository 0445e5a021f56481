#include "S3/Amazon/cloudnrqzkamazons3.h"

#include "S3/Amazon/cloudamazons3private.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudNrqZkAmazonS3::CloudNrqZkAmazonS3()
    : CloudAmazonS3(TypeNrqZkAmazonS3)
{
    d_func()->setUsePathStyle(false);
}

CloudNrqZkAmazonS3::~CloudNrqZkAmazonS3() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
