#pragma once

#include "Operation/ioperationsimple.h"

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

/// Reads the lifecycle configuration of an Amazon S3 bucket ("ContainerName").
class LoadLifecyclePolicy : public IOperationSimple
{
    Q_OBJECT

public:
    LoadLifecyclePolicy(const QVariantMap& cloudConfig, QObject* parent);
    ~LoadLifecyclePolicy() override;

    /// The policy document; empty when the bucket has none, or before the answer.
    const QByteArray& data() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    QByteArray m_data;
};

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
