#include "Network/proxy.h"

namespace NRQ {
namespace Core {
namespace Network {

Proxy& Proxy::instance()
{
    static Proxy proxy;
    return proxy;
}

bool Proxy::used() const { return m_used; }
const QString& Proxy::address() const { return m_address; }
uint Proxy::port() const { return m_port; }
const QString& Proxy::user() const { return m_user; }
const QString& Proxy::password() const { return m_password; }

void Proxy::set(bool used, const QString& address, uint port, const QString& user, const QString& password)
{
    m_used = used;
    m_address = address;
    m_port = port;
    m_user = user;
    m_password = password;
}

} // namespace Network
} // namespace Core
} // namespace NRQ
