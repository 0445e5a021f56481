#include "Exception/exception.h"

namespace NRQ {
namespace Exception {

Base::Base(const QString& message)
    : m_message(message)
    , m_utf8(message.toUtf8())
{
}

Base::~Base() = default;

const QString& Base::message() const
{
    return m_message;
}

const char* Base::what() const noexcept
{
    return m_utf8.constData();
}

InvalidData::InvalidData(const QString& message)
    : Base(message)
{
}

InvalidData::~InvalidData() = default;

} // namespace Exception
} // namespace NRQ
