#pragma once

#include "Info/pellox.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of the Pellox storage service under the edition mark;
/// values as Pellox.
class NrqZkPellox : public Pellox
{
public:
    NrqZkPellox();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
