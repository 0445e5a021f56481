#pragma once

#include "Operation/ioperationsimple.h"

#include <QJsonArray>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Deletes a list of objects (listing records) with one batch request of the provider;
/// on success data() holds one failure record ("name", "message", "code") per object
/// the provider kept. The list must stay within the provider's batch limit.
class MultipleDelete : public IOperationSimple
{
    Q_OBJECT

public:
    MultipleDelete(const QVariantMap& cloudConfig, const QJsonArray& objects, QObject* parent);
    ~MultipleDelete() override;

    const QJsonArray& objects() const;
    /// The objects not deleted; empty when all were, or before a successful answer.
    const QJsonArray& data() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QJsonArray m_objects;
    QJsonArray m_errors;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
