#include "FileContainer/V2/compressioninfo.h"

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

CompressionInfo::CompressionInfo() = default;

CompressionInfo::~CompressionInfo() = default;

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
