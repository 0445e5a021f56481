#pragma once

#include "Stream/istreamread.h"

#include <memory>

namespace NRQ {
namespace Stream {
namespace Hmacing {

class HmacSha256;

/// A read filter that runs an HMAC-SHA256 over what passes through it.
class BaseStream : public IStreamRead
{
    Q_OBJECT

public:
    BaseStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent = nullptr);
    ~BaseStream() override;

    /// Puts bytes under the HMAC ahead of the data; call before the first read.
    void addData(const QByteArray& data);

protected:
    HmacSha256& hmac();

private:
    std::unique_ptr<HmacSha256> m_hmac;
};

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
