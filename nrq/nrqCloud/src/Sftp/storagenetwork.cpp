/*
 * Turns a configuration map into calls of the virtual setters, so each value lands wherever the
 * subclass keeps it, with the subclass's default standing in for a missing or out-of-range one.
 */
#include "Sftp/storagenetwork.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Cloud {
namespace Api {

StorageNetwork::StorageNetwork(Type type)
    : IConnection(type)
{
}

StorageNetwork::~StorageNetwork() = default;

bool StorageNetwork::setConfig(const QVariantMap& config)
{
    // Checked before any setter runs, so a map without an address changes nothing here.
    if (!config.contains(Config::Network::Address))
        return false;
    setAddress(config.value(Config::Network::Address).toString());

    if (config.contains(Config::Network::Port)) {
        // 65535 is the highest number kept; 70000 takes the default port.
        const uint value = static_cast<uint>(config.value(Config::Network::Port).toInt());
        // Taken as unsigned, a negative number is out of range too.
        setPort(value > 65535u ? defaultPort() : static_cast<unsigned short>(value));
    } else {
        setPort(defaultPort());
    }
    setKeepAlive(config.contains(Config::Network::KeepAlive) ? config.value(Config::Network::KeepAlive).toBool()
                                                              : defaultKeepAlive());
    setUseProxy(config.contains(Config::Network::UseProxy) ? config.value(Config::Network::UseProxy).toBool()
                                                            : defaultUseProxy());
    // Runs last, so the network values are already stored even when this returns false.
    return IConnection::setConfig(config);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
