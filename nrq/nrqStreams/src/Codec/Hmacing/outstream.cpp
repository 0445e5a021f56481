/*
 * Delivers a source without its last 32 bytes and hashes what it delivers. Where the source ends
 * is not known ahead, so m_tail always withholds the latest bytes seen, and each read joins them
 * with new ones in m_scratch. Read to the end before calling validate(), which closes the HMAC.
 */
#include "Codec/Hmacing/outstream.h"

#include "Codec/Hmacing/hmacsha256.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"

#include <cstring>

namespace NRQ {
namespace Stream {
namespace Hmacing {

namespace {
// Keeps the request plus the 32 withheld bytes within the int that sizes m_scratch.
constexpr qint64 MaxRequest = qint64(1) << 30;
}

OutStream::OutStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent)
    : BaseStream(std::move(source), key, parent)
{
}

OutStream::~OutStream() = default;

bool OutStream::isSequential() const
{
    return true;
}

bool OutStream::open(OpenMode mode)
{
    // Unbuffered keeps QIODevice from reading ahead, so bytes pass through the HMAC only as the
    // caller asks for them.
    return BaseStream::open(mode | QIODevice::Unbuffered);
}

bool OutStream::seek(qint64 pos)
{
    if (!BaseStream::seek(pos))
        return false;
    m_tail.clear();
    return true;
}

bool OutStream::validate() const
{
    // The code is final once asked for; later reads add nothing to it.
    return HmacSha256::equal(const_cast<OutStream*>(this)->hmac().result(), m_tail);
}

qint64 OutStream::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0 || !source())
        return 0;
    maxSize = std::min(maxSize, MaxRequest);
    // Withheld bytes first, then new ones; all but the last 32 seen may go out.
    const int held = m_tail.size();
    m_scratch.resize(static_cast<int>(maxSize + m_hmacSize));
    std::memcpy(m_scratch.data(), m_tail.constData(), static_cast<size_t>(held));
    qint64 total = held;
    try {
        total += SourceReader::readFully(*source(), m_scratch.data() + total, m_scratch.size() - total);
    } catch (const Exception::ErrorOperation& error) {
        setErrorString(error.message());
        return -1;
    }

    // With 32 bytes held and 100 requested, a full read gives total 132 and k = 100; if only 10
    // new bytes come, total is 42 and k = 10. A source shorter than 32 bytes delivers nothing, and
    // validate() fails on the length.
    const qint64 k = total > m_hmacSize ? total - m_hmacSize : 0;
    std::memcpy(data, m_scratch.constData(), static_cast<size_t>(k));
    hmac().addData(data, k);
    m_tail = QByteArray(m_scratch.constData() + k, static_cast<int>(total - k));
    return k;
}

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
