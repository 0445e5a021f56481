#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <pthread.h>

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {

class IOperation;
class OperationManager;

/// A task thread: takes one operation at a time from the task queue, asks it for its
/// jobs turn by turn and pushes them to the worker queue under its own id, and hands
/// every answer addressed to it back to the operation, until the operation has ended.
class OperationTask
{
public:
    /// taskSocket is the manager's shared queue of operation ids; the manager owns it.
    OperationTask(nn::socket* taskSocket, OperationManager* manager);
    ~OperationTask();

    int start();
    static void* startThread(void* task);
    void join();
    void run();

    QUuid id() const;

    /// Takes over the operation id: marks it running.
    bool onTask(const QUuid& operationId);
    /// Hands one answer to the operation served.
    bool operationResult(const QUuid& operationId, const QJsonDocument& result);
    QPair<bool, QString> taskUpload(const QSharedPointer<IOperation>& operation);

    OperationTask(const OperationTask&) = delete;
    OperationTask& operator=(const OperationTask&) = delete;

private:
    void loop(nn::socket& commands, nn::socket& jobs);
    /// Drains the command socket; true when the stop command came.
    bool readCommands(nn::socket& commands);
    QUuid takeOperationId(bool taskQueueReady);
    /// One work step for the served operation: a held job first, else a new one.
    void work(nn::socket& jobs);
    /// One job to the worker queue; false when the queue is full or the send failed,
    /// which fails the operation.
    bool sendJob(nn::socket& jobs, const QSharedPointer<IOperation>& operation, const QByteArray& job);
    void abandon(const QString& reason);

    const QUuid m_id;
    nn::socket* m_taskSocket;
    OperationManager* m_manager;
    pthread_t m_thread = 0;
    bool m_idle = true;
    QUuid m_current;
    // A job the worker queue could not take yet; sent before any new job.
    QByteArray m_heldJob;
    // The last turn gave a job: the next turn does not wait.
    bool m_jobSent = false;
};

} // namespace Cloud
} // namespace NRQ
