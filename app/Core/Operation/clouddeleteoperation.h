#pragma once

#include "Core/Operation/operation.h"

#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Deletes one object of a cloud account (its listing entry) through the operation
/// engine's single-object delete; also the last step of a move from the cloud, which
/// sends no record of its own. A started delete runs to its end.
class CloudDeleteOperation : public Operation
{
    Q_OBJECT

public:
    CloudDeleteOperation(const QVariantMap& settings, const QUuid& id, const QJsonObject& cloudObject,
                         QObject* parent = nullptr);
    ~CloudDeleteOperation() override;

    const QJsonObject& cloudObject() const;

public slots:
    bool startOperation() override;

private slots:
    void onOperationFinished() override;

private:
    QJsonObject m_cloudObject;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
