/*
 * Derives the IV of a block number without going through the numbers before it, by XORing the
 * number into the last bytes of the base IV. Number 0 leaves the base IV as it is.
 */
#include "BlockLevel/ivsequencerandomaccessgenerator.h"

#include <algorithm>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

IvSequenceRandomAccessGenerator::IvSequenceRandomAccessGenerator(const QByteArray& baseIv)
    : m_baseIv(baseIv)
{
}

int IvSequenceRandomAccessGenerator::numberSize(quint64 number) const
{
    if (number < (quint64(1) << 8))
        return 1;
    if (number < (quint64(1) << 16))
        return 2;
    if (number < (quint64(1) << 24))
        return 3;
    if (number < (quint64(1) << 32))
        return 4;
    if (number < (quint64(1) << 40))
        return 5;
    // The format has no 6: numbers from 2^40 take 7 bytes.
    if (number < (quint64(1) << 56))
        return 7;
    return 8;
}

QByteArray IvSequenceRandomAccessGenerator::generateIv(quint64 number) const
{
    QByteArray iv = m_baseIv;
    const int length = iv.size();
    // An IV shorter than the number takes only the number's low bytes; an empty one stays empty.
    const int count = std::min(length, numberSize(number));
    // 0x0102 takes two bytes: the last IV byte is XORed with 0x02, the one before it with 0x01.
    for (int i = 0; i < count; ++i)
        iv[length - 1 - i] = static_cast<char>(iv[length - 1 - i] ^ static_cast<char>((number >> (8 * i)) & 0xFF));
    return iv;
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
