#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of ThinkOn object storage: both signature versions.
class ThinkOn : public AmazonS3Like
{
public:
    ThinkOn();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
