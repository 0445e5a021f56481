#pragma once

#include "Info/amazons3.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Amazon S3 in its China region "cn-north-1".
class AmazonS3Chinese : public AmazonS3
{
public:
    AmazonS3Chinese();

    const RegionTable& regions() const override;

    static const RegionTable AmazonS3ChineseRegionTable;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
