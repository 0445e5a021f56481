#pragma once

#include <QString>

namespace NRQ {
namespace Core {
namespace Network {

/// The process-wide proxy record read by the HTTP transfers and the issue-report client.
class Proxy
{
public:
    static Proxy& instance();

    bool used() const;
    const QString& address() const;
    uint port() const;
    const QString& user() const;
    const QString& password() const;

    void set(bool used, const QString& address, uint port, const QString& user, const QString& password);

    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

private:
    Proxy() = default;

    bool m_used = false;
    QString m_address;
    quint32 m_port = 0;
    QString m_user;
    QString m_password;
};

} // namespace Network
} // namespace Core
} // namespace NRQ
