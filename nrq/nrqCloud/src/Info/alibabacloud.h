#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Alibaba Cloud Object Storage Service through its
/// S3-compatible interface: signature version 4 only, hosts chosen by region.
class AlibabaCloud : public AmazonS3Like
{
public:
    AlibabaCloud();
    ~AlibabaCloud() override;

    const RegionTable& regions() const override;

    /// The service's regions; each label is the region id itself.
    static const RegionTable AlibabaRegionTable;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
