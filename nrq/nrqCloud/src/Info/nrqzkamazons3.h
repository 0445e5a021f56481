#pragma once

#include "Info/amazons3.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Amazon S3 under the edition mark; values as AmazonS3.
class NrqZkAmazonS3 : public AmazonS3
{
public:
    NrqZkAmazonS3();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
