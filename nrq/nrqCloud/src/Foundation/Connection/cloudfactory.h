#pragma once

#include "Foundation/cloudtype.h"

#include <QVariantMap>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

class IConnection;

/// Turns an account configuration into a configured connection of the provider class
/// that its "CloudType" names. Each provider folder registers the constructors of its
/// types, so this layer knows no provider.
class CloudFactory
{
public:
    using Constructor = std::function<IConnection*()>;

    CloudFactory();
    ~CloudFactory();

    /// A new connection owned by the caller, or null when none can be made (unknown or
    /// missing type, a type without a connection class, a configuration the provider refuses).
    /// Exceptions of the provider's constructor or setConfig pass through.
    static IConnection* create(const QVariantMap& config);

    /// Adds the constructor of a provider type; false (and a warning) when the type
    /// already has one or the arguments are empty.
    static bool registerType(Type type, Constructor constructor);

    /// Whether a connection class is registered for the type.
    static bool isRegistered(Type type);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
