#pragma once

#include "Info/pellox.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of the Pellox staging service: Pellox's values on the
/// staging domain, with the staging service's few regions.
class PelloxStage : public Pellox
{
public:
    PelloxStage();
    explicit PelloxStage(Type type);
    ~PelloxStage() override;

    const RegionTable& regions() const override;

    static const RegionTable PelloxStageRegionTable;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
