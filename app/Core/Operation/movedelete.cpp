// The last step of a move from an account to the local disk: once an object's file is in
// place, the object goes from the account through a delete operation of the queue, which
// tells the search results and the search cache, and the account pane is listed again
// when the item's deletes are over.

#include "Core/Operation/clouddeleteoperation.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

void OperationManager::cloudDeleteForMove(QUuid globalId, QVariantMap config, QJsonObject object)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    const bool last = !queue->isRunning(globalId) || queue->isLastRunning(globalId);

    auto* operation = new CloudDeleteOperation(config, QUuid::createUuid(), object);
    connect(operation, &Operation::fileDeleted, this, &OperationManager::fileDeleted, Qt::QueuedConnection);
    operation->setMove(true);
    MoveDeletes& deletes = m_moveDeletes[globalId];
    ++deletes.open;
    deletes.relist = deletes.relist || last;
    // Also for a delete the start loop drops unstarted, so that the count comes down.
    connect(operation, &QObject::destroyed, this, [this, globalId] { moveDeleteEnded(globalId); },
            Qt::QueuedConnection);

    emit workStarted();
    enqueueOperation(operation);
}

void OperationManager::moveDeleteEnded(const QUuid& globalId)
{
    const auto deletes = m_moveDeletes.find(globalId);
    if (deletes == m_moveDeletes.end() || --deletes->open > 0)
        return;
    // Before the item's last download ended, the listing is left to the delete that follows it.
    const bool relist = deletes->relist || !QueueOperationManager::instance()->findItem(globalId);
    m_moveDeletes.erase(deletes);
    if (relist)
        emit completed();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
