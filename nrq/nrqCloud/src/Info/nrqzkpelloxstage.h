#pragma once

#include "Info/pelloxstage.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of the Pellox staging service under the edition mark;
/// values as PelloxStage.
class NrqZkPelloxStage : public PelloxStage
{
public:
    NrqZkPelloxStage();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
