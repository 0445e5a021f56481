#pragma once

#include "S3/Amazon/cloudamazons3.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Amazon S3 in its China region: the Amazon connection preset to "cn-north-1".
class CloudAmazonS3Chinese : public CloudAmazonS3
{
public:
    CloudAmazonS3Chinese();
    ~CloudAmazonS3Chinese() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
