#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {

class IOperation;

/// Factories of the Amazon S3 bucket lifecycle operations: each makes one operation and
/// registers it with the engine like the OperationManager's own factories, or returns
/// null when it refuses its arguments. Holds nothing; any instance serves.
class AmazonOperationManager
{
public:
    AmazonOperationManager();
    ~AmazonOperationManager();

    QSharedPointer<IOperation> loadLifecyclePolicy(const QVariantMap& cloudConfig);
    /// Refuses an empty policy as well.
    QSharedPointer<IOperation> saveLifecyclePolicy(const QVariantMap& cloudConfig, const QByteArray& policy);
    QSharedPointer<IOperation> deleteLifecyclePolicy(const QVariantMap& cloudConfig);
};

} // namespace Cloud
} // namespace NRQ
