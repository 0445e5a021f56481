#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Deletes one object or folder marker, named by its listing record ("Name", "isFolder").
class DeleteOnce : public IOperationSimple
{
    Q_OBJECT

public:
    DeleteOnce(const QVariantMap& cloudConfig, const QJsonObject& object, QObject* parent);
    ~DeleteOnce() override;

    const QJsonObject& cloudObject() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QJsonObject m_object;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
