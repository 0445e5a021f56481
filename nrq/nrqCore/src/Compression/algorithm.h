#pragma once

namespace NRQ {
namespace Core {
namespace Compression {

// Stored as numbers in container and map headers; never renumber.
enum Algorithm : int {
    NoCompression = 0,
    Gzip = 1,
    Lz4 = 3,
    // Block LZ4 whose frames carry a mark bit; read like Lz4.
    Lz4Marked = 4
};

} // namespace Compression
} // namespace Core
} // namespace NRQ
