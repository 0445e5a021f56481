#include "Operation/Engine/command.h"

#include "Foundation/nn.hpp"
#include "Operation/Engine/operationmanager.h"

namespace NRQ {
namespace Cloud {

namespace {

// Made per call: a static would go before the manager at exit, while its stop still runs.
QByteArray commandPrefix()
{
    return OperationManager::COMMAND_ID.toByteArray();
}

} // namespace

Command::Command()
    : m_isNull(true)
    , m_type(None)
{
}

Command::Command(Type type)
    : m_isNull(false)
    , m_type(type)
{
}

std::unique_ptr<Command> Command::create(nn::socket& socket)
{
    void* buffer = nullptr;
    const int size = socket.recv(&buffer, NN_MSG, 0);
    if (size < 0)
        return nullptr;
    const QByteArray message(static_cast<const char*>(buffer), size);
    nn::freemsg(buffer);
    return create(message);
}

std::unique_ptr<Command> Command::create(const QByteArray& message)
{
    // Only the exact prefix counts: a result carries a task thread's id there.
    const QByteArray prefix = commandPrefix();
    if (!message.startsWith(prefix) || message.size() <= prefix.size())
        return nullptr;
    if (message.at(prefix.size()) == '1')
        return std::make_unique<Command>(Stop);
    return nullptr;
}

bool Command::isNull() const
{
    return m_isNull;
}

Command::Type Command::type() const
{
    return m_type;
}

QByteArray Command::stop()
{
    return commandPrefix() + '1';
}

} // namespace Cloud
} // namespace NRQ
