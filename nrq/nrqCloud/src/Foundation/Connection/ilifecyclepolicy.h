#pragma once

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Further base of the connections whose buckets carry a lifecycle configuration
/// (the Amazon S3 connection and those derived from it): the policy travels as the
/// provider's own document, unparsed. Reached by a dynamic cast of the connection.
class ILifecyclePolicy
{
public:
    ILifecyclePolicy();
    virtual ~ILifecyclePolicy();

    /// The bucket's lifecycle document; empty when the bucket has none.
    virtual QByteArray loadLifecyclePolicy(const QString& container) = 0;
    /// Replaces the bucket's lifecycle document; true on success.
    virtual bool saveLifecyclePolicy(const QString& container, const QByteArray& policy) = 0;
    /// Removes the bucket's lifecycle document; true on success, also when there was none.
    virtual bool deleteLifecyclePolicy(const QString& container) = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
