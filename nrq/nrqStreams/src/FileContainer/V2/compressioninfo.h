#pragma once

#include "FileContainer/V1/compressioninfo.h"

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

/// The version-2 compression record; the same byte as in version 1.
class CompressionInfo : public V1::CompressionInfo
{
public:
    CompressionInfo();
    ~CompressionInfo() override;
};

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
