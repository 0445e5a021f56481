#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Creates a container (bucket) from the provider's container parameters ("name",
/// "region" and so on, as the provider reads them); the object travels unchanged.
class CreateContainer : public IOperationSimple
{
    Q_OBJECT

public:
    CreateContainer(const QVariantMap& cloudConfig, const QJsonObject& params, QObject* parent);
    ~CreateContainer() override;

    const QJsonObject& paramsObject() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QJsonObject m_params;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
