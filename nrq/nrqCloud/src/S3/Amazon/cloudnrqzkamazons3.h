#pragma once

#include "S3/Amazon/cloudamazons3.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Amazon S3 under the edition mark: the Amazon connection with buckets in the host name.
class CloudNrqZkAmazonS3 : public CloudAmazonS3
{
public:
    CloudNrqZkAmazonS3();
    ~CloudNrqZkAmazonS3() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
