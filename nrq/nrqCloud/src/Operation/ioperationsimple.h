#pragma once

#include "Operation/ioperation.h"

#include <QMutex>

namespace NRQ {
namespace Cloud {

/// Base of the operations that run exactly one job: the first makeJob builds it
/// (execJob), the one answer is handled once (execResult); every other call gets
/// an empty document or is dropped.
class IOperationSimple : public IOperation
{
    Q_OBJECT

public:
    enum Stage : int {
        NotBuilt = 0,
        Sent = 1,
        Handled = 2,
    };

    IOperationSimple(const QString& type, const QVariantMap& cloudConfig, QObject* parent);
    ~IOperationSimple() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;

protected:
    /// Builds the job and sets stage Sent, or returns an empty document and stays
    /// NotBuilt to be asked again at the next turn.
    virtual QJsonDocument execJob() = 0;
    /// Handles the answer; stage is Handled already.
    virtual void execResult(const QJsonObject& result) = 0;

    void setStage(Stage stage);
    Stage stage() const;

private:
    QMutex m_mutex;
    Stage m_stage = NotBuilt;
};

} // namespace Cloud
} // namespace NRQ
