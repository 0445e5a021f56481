/*
 * Passes a source through while hashing it, then appends the code. Each readData hashes what it
 * just delivered; once the source is at its end, the code moves into m_tail and later reads drain
 * it. A small buffer may take several calls for that.
 */
#include "Codec/Hmacing/instream.h"

#include "Codec/Hmacing/hmacsha256.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Stream {
namespace Hmacing {

InStream::InStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent)
    : BaseStream(std::move(source), key, parent)
{
}

InStream::~InStream() = default;

qint64 InStream::size() const
{
    return 0;
}

bool InStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    // An empty source is not at its end before the first read, because its code is still to come.
    return m_finished && m_tail.isEmpty() && (!source() || source()->atEnd());
}

qint64 InStream::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    qint64 n = 0;
    if (!m_finished) {
        try {
            n = source() ? SourceReader::readSome(*source(), data, maxSize) : 0;
        } catch (const Exception::ErrorOperation& error) {
            setErrorString(error.message());
            return -1;
        }
        // Hashed before the end test, since result() closes the HMAC to further data.
        hmac().addData(data, n);
        if (!source() || source()->atEnd()) {
            m_finished = true;
            m_tail = hmac().result();
        }
    }
    // One call may carry both data and code: with maxSize 100 and 90 last bytes, 10 bytes of the
    // code follow and 22 stay in m_tail.
    if (n < maxSize && m_finished) {
        const qint64 k = std::min<qint64>(maxSize - n, m_tail.size());
        std::memcpy(data + n, m_tail.constData(), static_cast<size_t>(k));
        m_tail.remove(0, static_cast<int>(k));
        return n + k;
    }
    return n;
}

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
