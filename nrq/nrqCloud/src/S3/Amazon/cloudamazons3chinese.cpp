#include "S3/Amazon/cloudamazons3chinese.h"

#include "S3/Amazon/cloudamazons3private.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudAmazonS3Chinese::CloudAmazonS3Chinese()
    : CloudAmazonS3(TypeAmazonS3Chinese)
{
    d_func()->setRegion(QStringLiteral("cn-north-1"));
}

CloudAmazonS3Chinese::~CloudAmazonS3Chinese() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
