#pragma once

class QDataStream;

namespace NRQ {
namespace Stream {
namespace FileContainer {

/// Throws NRQ::Exception::InvalidData "Container header is truncated" when a
/// header read ran past the end of its data: zeros read there are no fields.
void throwIfTruncated(const QDataStream& in);
[[noreturn]] void throwTruncated();

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
