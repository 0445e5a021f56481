#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of the Pellox storage service: both signature versions,
/// request hosts chosen by region, and the Pellox user agent.
class Pellox : public AmazonS3Like
{
public:
    Pellox();
    explicit Pellox(Type type);
    ~Pellox() override;

    const RegionTable& regions() const override;
    const QString& userAgent() const override;

    /// The service's regions; request hosts are a label, a dot and the domain.
    static const RegionTable PelloxRegionTable;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
