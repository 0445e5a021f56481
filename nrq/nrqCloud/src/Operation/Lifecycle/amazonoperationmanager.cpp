/*
 * Turns lifecycle requests for an S3 bucket into operations run by the shared engine. Each factory
 * shows its arguments, lets FactoryArguments accept or refuse them, and only then creates the
 * operation and hands it to the OperationManager singleton. A refusal creates and registers
 * nothing.
 */
#include "Operation/Lifecycle/amazonoperationmanager.h"

#include "Operation/Engine/factoryarguments.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/deletelifecyclepolicy.h"
#include "Operation/Lifecycle/loadlifecyclepolicy.h"
#include "Operation/Lifecycle/savelifecyclepolicy.h"

namespace NRQ {
namespace Cloud {

namespace {

// Passed beside the method name so that these calls are told apart from the factories that name no
// owner.
const QString Owner = QStringLiteral("AmazonOperationManager");

} // namespace

AmazonOperationManager::AmazonOperationManager() = default;

AmazonOperationManager::~AmazonOperationManager() = default;

QSharedPointer<IOperation> AmazonOperationManager::loadLifecyclePolicy(const QVariantMap& cloudConfig)
{
    static const QString name = QStringLiteral("loadLifecyclePolicy");
    FactoryArguments arguments(name, Owner);
    arguments.showConfig(cloudConfig);
    if (!arguments.accept(!cloudConfig.isEmpty()))
        return {};
    // The operation gets no QObject parent, because a parent and the returned shared pointer would
    // both claim the right to delete it.
    return OperationManager::instance().registerOperation(new Operation::Amazon::LoadLifecyclePolicy(cloudConfig, nullptr));
}

QSharedPointer<IOperation> AmazonOperationManager::saveLifecyclePolicy(const QVariantMap& cloudConfig,
                                                                       const QByteArray& policy)
{
    static const QString name = QStringLiteral("saveLifecyclePolicy");
    FactoryArguments arguments(name, Owner);
    // The policy itself stays out of the log.
    arguments.showConfig(cloudConfig).show(QStringLiteral("policySize"), policy.size());
    // An empty policy is stopped here, before a save operation exists; removing a policy has its
    // own factory, deleteLifecyclePolicy.
    if (!arguments.accept(!cloudConfig.isEmpty() && !policy.isEmpty()))
        return {};
    return OperationManager::instance().registerOperation(
        new Operation::Amazon::SaveLifecyclePolicy(cloudConfig, policy, nullptr));
}

QSharedPointer<IOperation> AmazonOperationManager::deleteLifecyclePolicy(const QVariantMap& cloudConfig)
{
    static const QString name = QStringLiteral("deleteLifecyclePolicy");
    FactoryArguments arguments(name, Owner);
    arguments.showConfig(cloudConfig);
    if (!arguments.accept(!cloudConfig.isEmpty()))
        return {};
    return OperationManager::instance().registerOperation(
        new Operation::Amazon::DeleteLifecyclePolicy(cloudConfig, nullptr));
}

} // namespace Cloud
} // namespace NRQ
