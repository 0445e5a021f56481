#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Amazon S3: both signature versions, batch deletes,
/// the archive tier, the service domain and the Amazon region table.
class AmazonS3 : public AmazonS3Like
{
public:
    AmazonS3();
    explicit AmazonS3(Type type);
    ~AmazonS3() override;

    const RegionTable& regions() const override;
    const QString& userAgent() const override;

    /// The service's regions; request hosts are a label, a dot and the domain.
    static const RegionTable AmazonS3RegionTable;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
