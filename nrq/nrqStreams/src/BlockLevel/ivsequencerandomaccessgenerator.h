#pragma once

#include <QByteArray>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// Per-block IVs from a base IV: the block number's bytes folded big-endian
/// into the tail of the base IV.
class IvSequenceRandomAccessGenerator
{
public:
    explicit IvSequenceRandomAccessGenerator(const QByteArray& baseIv);

    QByteArray generateIv(quint64 number) const;
    /// Bytes used for the number: 1 below 2^8 ... 5 below 2^40, 7 below 2^56, else 8.
    int numberSize(quint64 number) const;

private:
    QByteArray m_baseIv;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
