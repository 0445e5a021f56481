#pragma once

#include "Operation/ioperationsimple.h"

#include <QJsonArray>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// The account's containers, one record each, from providers that have containers.
class ListContainers : public IOperationSimple
{
    Q_OBJECT

public:
    ListContainers(const QVariantMap& cloudConfig, QObject* parent);
    ~ListContainers() override;

    /// The container records; empty until a successful answer.
    const QJsonArray& data() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    QJsonArray m_data;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
