#pragma once

#include <QMutex>
#include <QString>

namespace NRQ {
namespace Core {
namespace Network {

/// The process-wide proxy record read by the HTTP transfers and the issue-report client.
/// Transfers may read it on any thread while the application sets it; texts are handed out as copies.
class Proxy
{
public:
    static Proxy& instance();

    /// All fields as one consistent copy, taken under one lock.
    struct Settings
    {
        bool used = false;
        QString address;
        uint port = 0;
        QString user;
        QString password;
    };
    Settings settings() const;

    bool used() const;
    QString address() const;
    uint port() const;
    QString user() const;
    QString password() const;

    void set(bool used, const QString& address, uint port, const QString& user, const QString& password);

    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

private:
    Proxy() = default;

    mutable QMutex m_lock;
    bool m_used = false;
    QString m_address;
    quint32 m_port = 0;
    QString m_user;
    QString m_password;
};

} // namespace Network
} // namespace Core
} // namespace NRQ
