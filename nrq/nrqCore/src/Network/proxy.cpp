#include "Network/proxy.h"

#include <QMutexLocker>

namespace NRQ {
namespace Core {
namespace Network {

Proxy& Proxy::instance()
{
    static Proxy proxy;
    return proxy;
}

bool Proxy::used() const
{
    QMutexLocker locker(&m_lock);
    return m_used;
}

QString Proxy::address() const
{
    QMutexLocker locker(&m_lock);
    return m_address;
}

uint Proxy::port() const
{
    QMutexLocker locker(&m_lock);
    return m_port;
}

QString Proxy::user() const
{
    QMutexLocker locker(&m_lock);
    return m_user;
}

QString Proxy::password() const
{
    QMutexLocker locker(&m_lock);
    return m_password;
}

Proxy::Settings Proxy::settings() const
{
    QMutexLocker locker(&m_lock);
    return Settings{m_used, m_address, m_port, m_user, m_password};
}

void Proxy::set(bool used, const QString& address, uint port, const QString& user, const QString& password)
{
    QMutexLocker locker(&m_lock);
    m_used = used;
    m_address = address;
    m_port = port;
    m_user = user;
    m_password = password;
}

} // namespace Network
} // namespace Core
} // namespace NRQ
