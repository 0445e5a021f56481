/*
 * Creates and owns the one running HMAC that derived filters feed and finish through hmac().
 */
#include "Codec/Hmacing/basestream.h"

#include "Codec/Hmacing/hmacsha256.h"

namespace NRQ {
namespace Stream {
namespace Hmacing {

BaseStream::BaseStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_hmac(std::make_unique<HmacSha256>(key))
{
}

// Defined here because unique_ptr needs the complete HmacSha256 to delete it.
BaseStream::~BaseStream() = default;

void BaseStream::addData(const QByteArray& data)
{
    m_hmac->addData(data);
}

HmacSha256& BaseStream::hmac()
{
    return *m_hmac;
}

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
