#pragma once

#include "Operation/ioperationsimple.h"

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Amazon {

/// Replaces the lifecycle configuration of an Amazon S3 bucket ("ContainerName") by a
/// policy document in UTF-8; the document travels up to its first NUL byte.
class SaveLifecyclePolicy : public IOperationSimple
{
    Q_OBJECT

public:
    SaveLifecyclePolicy(const QVariantMap& cloudConfig, const QByteArray& policy, QObject* parent);
    ~SaveLifecyclePolicy() override;

    const QByteArray& policyData() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QByteArray m_policyData;
};

} // namespace Amazon
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
