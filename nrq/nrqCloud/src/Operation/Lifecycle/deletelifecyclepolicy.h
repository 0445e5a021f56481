#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

/// Removes the lifecycle configuration of an Amazon S3 bucket ("ContainerName").
class DeleteLifecyclePolicy : public IOperationSimple
{
    Q_OBJECT

public:
    DeleteLifecyclePolicy(const QVariantMap& cloudConfig, QObject* parent);
    ~DeleteLifecyclePolicy() override;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;
};

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
