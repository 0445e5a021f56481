#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Checks an account configuration against its provider, which may complete or
/// correct it (a discovered region, for example); on success cloudConfig() holds the
/// completed configuration.
class CheckConfig : public IOperationSimple
{
    Q_OBJECT

public:
    CheckConfig(const QVariantMap& cloudConfig, QObject* parent);
    ~CheckConfig() override;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
