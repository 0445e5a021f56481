#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Verizon cloud storage: both signature versions.
class Verizon : public AmazonS3Like
{
public:
    Verizon();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
