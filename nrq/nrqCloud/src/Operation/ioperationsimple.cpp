#include "Operation/ioperationsimple.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {

IOperationSimple::IOperationSimple(const QString& type, const QVariantMap& cloudConfig, QObject* parent)
    : IOperation(type, cloudConfig, parent)
{
}

IOperationSimple::~IOperationSimple() = default;

QJsonDocument IOperationSimple::makeJob()
{
    QMutexLocker locker(&m_mutex);
    if (m_stage != NotBuilt)
        return QJsonDocument();
    return execJob();
}

void IOperationSimple::resultJob(const QJsonDocument& result)
{
    QMutexLocker locker(&m_mutex);
    if (result.isNull() || !result.isObject() || m_stage != Sent)
        return;
    m_stage = Handled;
    execResult(result.object());
}

void IOperationSimple::setStage(Stage stage)
{
    m_stage = stage;
}

IOperationSimple::Stage IOperationSimple::stage() const
{
    return m_stage;
}

} // namespace Cloud
} // namespace NRQ
