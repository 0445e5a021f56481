#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of DreamObjects: both signature versions, objects up to 10 TiB.
class DreamObjects : public AmazonS3Like
{
public:
    DreamObjects();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
