#pragma once

#include <QByteArray>

#include <memory>

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {

/// A control message of the command bus: the all-zero id text followed by the
/// command byte. Stop ("1") is the only command there is.
class Command
{
public:
    enum Type : int {
        None = 0,
        Stop = 1,
    };

    Command();
    explicit Command(Type type);

    /// Receives one message from socket (waiting for it) and parses it; null for a
    /// would-block receive or a message that is no command. Other receive failures
    /// throw nn::exception.
    static std::unique_ptr<Command> create(nn::socket& socket);
    /// Parses a received message; null when it is no command.
    static std::unique_ptr<Command> create(const QByteArray& message);

    bool isNull() const;
    Type type() const;

    /// The 39 bytes of the stop command.
    static QByteArray stop();

private:
    bool m_isNull;
    Type m_type;
};

} // namespace Cloud
} // namespace NRQ
