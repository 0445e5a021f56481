#include "Google/resumeincomplete.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

ResumeIncomplete::ResumeIncomplete(const QByteArray& range, const QByteArray& hash)
    : Operation(308, QByteArray(), QString(), false)
    , m_range(range)
    , m_hash(hash)
{
}

ResumeIncomplete::~ResumeIncomplete() = default;

const QByteArray& ResumeIncomplete::range() const
{
    return m_range;
}

const QByteArray& ResumeIncomplete::hash() const
{
    return m_hash;
}

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
