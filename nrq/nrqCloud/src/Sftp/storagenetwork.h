#pragma once

#include "Foundation/Connection/iconnection.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Base of the storage connections that reach a server through libcurl without an HTTP
/// object-store interface (SFTP): server address, port, keep-alive and proxy switch, each
/// with a provider default, read from the account configuration. Subclasses decide where
/// the values live.
class StorageNetwork : public IConnection
{
public:
    class StorageNetworkPrivate;

    explicit StorageNetwork(Type type);
    ~StorageNetwork() override;

    /// Reads "Address" (required), "Port", "KeepAlive" and "UseProxy", then "CloudId".
    bool setConfig(const QVariantMap& config) override;

    virtual void setAddress(const QString& address) = 0;
    virtual QString address() const = 0;
    virtual void setPort(unsigned short port) = 0;
    virtual unsigned short port() const = 0;
    virtual unsigned short defaultPort() const = 0;
    virtual void setKeepAlive(bool keepAlive) = 0;
    virtual bool keepAlive() const = 0;
    virtual bool defaultKeepAlive() const = 0;
    virtual void setUseProxy(bool useProxy) = 0;
    virtual bool useProxy() = 0;
    virtual bool defaultUseProxy() const = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
