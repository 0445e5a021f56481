#include "Core/Operation/operation.h"

#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventrecord.h"
#include "Operation/ioperation.h"

#include <QDateTime>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

Operation::Operation(QObject* parent)
    : QThread(parent)
{
    m_event.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    connect(this, &Operation::finished, this, &Operation::onRemove);
    connect(this, &Operation::finished, this, &QObject::deleteLater);
}

Operation::~Operation()
{
    // finished() may come from the operation's own thread just before it ends.
    wait();
    QueueOperationManager* queue = QueueOperationManager::instance();
    queue->addOperationToQueue();
    queue->removeId(m_globalId, m_id);
}

QUuid& Operation::globalId()
{
    return m_globalId;
}

void Operation::setGlobalId(const QUuid& id)
{
    m_globalId = id;
}

QUuid& Operation::id()
{
    return m_id;
}

const QUuid& Operation::sourceId() const
{
    return m_sourceId;
}

void Operation::setSourceId(const QUuid& id)
{
    m_sourceId = id;
}

const QUuid& Operation::targetId() const
{
    return m_targetId;
}

void Operation::setTargetId(const QUuid& id)
{
    m_targetId = id;
}

qint64 Operation::size() const
{
    return m_size;
}

void Operation::setSize(qint64 size)
{
    m_size = size;
}

bool Operation::isMove() const
{
    return m_move;
}

void Operation::setMove(bool move)
{
    m_move = move;
}

bool Operation::isCancelled() const
{
    return m_cancelled.load();
}

const QJsonObject& Operation::event() const
{
    return m_event;
}

void Operation::onCancelOperation(QUuid globalId)
{
    if (globalId != m_globalId)
        return;
    m_cancelled.store(true);
    emit stop();
}

void Operation::onRemove()
{
    emit remove(m_globalId, m_id);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
