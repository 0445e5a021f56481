#pragma once

#include "Foundation/Connection/iconnection.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// A connection to a storage service with containers: adds creating, removing and
/// listing the account's containers.
class ICloud : public IConnection
{
public:
    explicit ICloud(Type type);
    ~ICloud() override;

    /// Creates a container from its container parameters; true on success.
    virtual bool createContainers(const QJsonObject& params) = 0;
    /// Removes the named container; false where the provider cannot remove containers.
    virtual bool removeContainers(const QString& name) = 0;
    /// A document holding an array with one entry per container of the account.
    virtual QJsonDocument containers() = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
