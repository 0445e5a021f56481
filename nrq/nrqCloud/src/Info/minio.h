#pragma once

#include "Info/amazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Minio servers: both signature versions, version 4 first choice, no empty folders.
class Minio : public AmazonS3Like
{
public:
    Minio();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
