#pragma once

#include "Foundation/Exception/exception.h"

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

/// HTTP 308 of a Google resumable upload: the service holds only part of the bytes
/// sent so far. Never repeated by the request engine; the resumable upload reads it.
class ResumeIncomplete : public Operation
{
public:
    /// range: the reply's "Range" (for example "bytes=0-262143"), empty when it had none;
    /// hash: the reply's "x-range-md5", empty when absent.
    ResumeIncomplete(const QByteArray& range, const QByteArray& hash);
    ~ResumeIncomplete() override;

    const QByteArray& range() const;
    const QByteArray& hash() const;

private:
    QByteArray m_range;
    QByteArray m_hash;
};

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
