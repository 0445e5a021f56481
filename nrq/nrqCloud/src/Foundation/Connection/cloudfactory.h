#pragma once

#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

class IConnection;

/// Turns an account configuration into a configured connection of the provider class
/// that its "CloudType" names.
class CloudFactory
{
public:
    CloudFactory();
    ~CloudFactory();

    /// A new connection owned by the caller, or null when none can be made (unknown or
    /// missing type, a type without a connection class, a configuration the provider refuses).
    /// Exceptions of the provider's constructor or setConfig pass through.
    static IConnection* create(const QVariantMap& config);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
