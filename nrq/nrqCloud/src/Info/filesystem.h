#pragma once

#include "Info/infobase.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of a local or mounted folder used as storage.
class FileSystem : public Base
{
public:
    FileSystem();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
