#pragma once

#include "Info/infobase.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of an SFTP server used as storage, with the connection
/// defaults taken when an account does not name them.
class Sftp : public Base
{
public:
    explicit Sftp(Type type);
    ~Sftp() override;

    virtual quint16 defaultPort() const;
    virtual bool defaultKeepAlive() const;
    virtual bool defaultUseProxy() const;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
