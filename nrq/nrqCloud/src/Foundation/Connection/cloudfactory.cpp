#include "Foundation/Connection/cloudfactory.h"

#include "Foundation/Connection/iconnection.h"
#include "Log/nrqdebug.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<int, CloudFactory::Constructor> constructors;
};

// Filled while the library loads, before any caller can ask.
Registry& registry()
{
    static Registry instance;
    return instance;
}

CloudFactory::Constructor constructorOf(Type type)
{
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    return r.constructors.value(type);
}

} // namespace

CloudFactory::CloudFactory() = default;

CloudFactory::~CloudFactory() = default;

bool CloudFactory::registerType(Type type, Constructor constructor)
{
    if (type == TypeNone || !constructor)
        return false;
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    if (r.constructors.contains(type)) {
        NrqDebug("NRC").warning() << "Cloud type registered twice, type:" << cloudTypeName(type);
        return false;
    }
    r.constructors.insert(type, std::move(constructor));
    return true;
}

bool CloudFactory::isRegistered(Type type)
{
    return static_cast<bool>(constructorOf(type));
}

IConnection* CloudFactory::create(const QVariantMap& config)
{
    const auto it = config.constFind(Config::CloudType);
    if (it == config.constEnd())
        return nullptr;
    const Type type = cloudTypeFromName(it.value().toString());
    if (type == TypeNone)
        return nullptr;

    const Constructor construct = constructorOf(type);
    std::unique_ptr<IConnection> connection(construct ? construct() : nullptr);
    if (!connection) {
        NrqDebug("NRC").warning() << "This cloud type dont support! type:" << cloudTypeName(type);
        return nullptr;
    }
    if (!connection->setConfig(config))
        return nullptr;
    return connection.release();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
