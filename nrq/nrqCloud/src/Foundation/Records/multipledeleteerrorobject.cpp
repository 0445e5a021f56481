#include "Foundation/Records/multipledeleteerrorobject.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {
const QString NameKey = QStringLiteral("name");
const QString MessageKey = QStringLiteral("message");
const QString CodeKey = QStringLiteral("code");
} // namespace

MultipleDeleteErrorObject::MultipleDeleteErrorObject() = default;

MultipleDeleteErrorObject::MultipleDeleteErrorObject(const QJsonObject& json)
    : m_json(json)
{
}

MultipleDeleteErrorObject::MultipleDeleteErrorObject(const QString& name, const QString& message, Code code)
{
    setName(name);
    setMessage(message);
    setCode(code);
}

MultipleDeleteErrorObject::~MultipleDeleteErrorObject() = default;

void MultipleDeleteErrorObject::setName(const QString& name)
{
    m_json.insert(NameKey, name);
}

void MultipleDeleteErrorObject::setMessage(const QString& message)
{
    m_json.insert(MessageKey, message);
}

void MultipleDeleteErrorObject::setCode(Code code)
{
    m_json.insert(CodeKey, static_cast<int>(code));
}

QString MultipleDeleteErrorObject::name() const
{
    return m_json.value(NameKey).toString();
}

QString MultipleDeleteErrorObject::message() const
{
    return m_json.value(MessageKey).toString();
}

MultipleDeleteErrorObject::Code MultipleDeleteErrorObject::code() const
{
    return static_cast<Code>(m_json.value(CodeKey).toInt(0));
}

const QJsonObject& MultipleDeleteErrorObject::json() const
{
    return m_json;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
