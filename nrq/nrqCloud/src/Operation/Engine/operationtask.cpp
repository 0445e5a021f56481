/*
 * Runs one engine thread that serves a single operation at a time. The thread takes an id from the
 * shared task queue or the manager's backlog, marks the operation running, then alternates between
 * reading its command socket and asking the operation for a job. Jobs go out stamped with the
 * thread's id, and answers come back on the command socket under that id. The state of the turn is
 * touched only by the running thread, so it has no lock; operations are fetched anew from the
 * manager for each step because they may be removed meanwhile.
 */
#include "Operation/Engine/operationtask.h"

#include "Foundation/nn.hpp"
#include "Log/nrqdebug.h"
#include "Operation/Engine/command.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Engine/subscriber.h"
#include "Operation/Upload/uploadonce.h"
#include "Operation/ioperation.h"

#include <QObject>

#include <nanomsg/pipeline.h>
#include <nanomsg/pubsub.h>

#include <exception>

#include <memory>

namespace NRQ {
namespace Cloud {

namespace {

// Also bounds how late an otherwise quiet thread sees isStopping() or a backlogged id.
constexpr int PollTimeoutMs = 100;
// A held job is tried again sooner than a new one is asked for.
constexpr int HeldJobRetryMs = 10;

bool hasEnded(const QSharedPointer<IOperation>& operation)
{
    const int state = operation->requestedState();
    return state == IOperation::Done || state == IOperation::Failed;
}

} // namespace

OperationTask::OperationTask(nn::socket* taskSocket, OperationManager* manager)
    : m_id(QUuid::createUuid())
    , m_taskSocket(taskSocket)
    , m_manager(manager)
{
}

OperationTask::~OperationTask() = default;

// Returns zero on success, else the error number of pthread_create. The thread works on this
// object, so the object must stay alive until join() has returned.
int OperationTask::start()
{
    return pthread_create(&m_thread, nullptr, &OperationTask::startThread, this);
}

void* OperationTask::startThread(void* task)
{
    if (task)
        static_cast<OperationTask*>(task)->run();
    return nullptr;
}

void OperationTask::join()
{
    // Zero means not started or already joined, which makes a second call harmless. The destructor
    // does not join, so this has to be called first.
    if (m_thread == 0)
        return;
    pthread_join(m_thread, nullptr);
    m_thread = 0;
}

QUuid OperationTask::id() const
{
    return m_id;
}

// The body of the thread. Everything is caught here, since an exception leaving a thread function
// would end the whole process.
void OperationTask::run()
{
    bool ready = false;
    try {
        std::unique_ptr<nn::socket> subscriber(new nn::socket(AF_SP, NN_SUB));
        // Closed under the manager's publishing lock however this scope ends.
        const SubscriberCloser closer{m_manager, subscriber};
        nn::socket& commands = *subscriber;
        Subscriber::prepare(commands);
        commands.connect(OperationManager::COMMAND_ADDRESS);
        // Both subscriptions are in place before the thread reports ready, because a publisher
        // does not repeat messages sent before a subscription.
        Subscriber::subscribe(commands, m_id.toByteArray());
        Subscriber::subscribe(commands, OperationManager::COMMAND_ID.toByteArray());
        nn::socket jobs(AF_SP, NN_PUSH);
        jobs.connect(OperationManager::WORKER_ADDRESS);
        m_manager->threadReady();
        ready = true;
        loop(commands, jobs);
    } catch (const nn::exception& error) {
        NrqDebug("NRC").error() << "OperationTask" << "id:" << m_id.toString() << "exception (nn):" << error.what();
        abandon(QObject::tr("The engine's task thread ended: %1").arg(QString::fromUtf8(error.what())));
    } catch (const std::exception& error) {
        NrqDebug("NRC").error() << "OperationTask" << "id:" << m_id.toString() << "exception (std):" << error.what();
        abandon(QObject::tr("The engine's task thread ended: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        NrqDebug("NRC").error() << "OperationTask" << "id:" << m_id.toString() << "unknown exception";
        abandon(QObject::tr("The engine's task thread ended"));
    }
    // A failure during setup skipped the report above, so it is made here. A failure inside loop()
    // finds ready set and does not report twice.
    if (!ready)
        m_manager->threadReady();
    NrqDebug("NRC").debug() << "OperationTask" << "finished:" << m_id.toString();
}

void OperationTask::loop(nn::socket& commands, nn::socket& jobs)
{
    m_idle = true;
    m_current = QUuid();
    while (!m_manager->isStopping()) {
        nn_pollfd fds[2] = {{commands.fd(), NN_POLLIN, 0}, {m_taskSocket->fd(), NN_POLLIN, 0}};
        // After a job the operation is asked again at once (its channels looked at first):
        // an upload with several parts in flight builds them turn by turn, and a turn that
        // waited for a message would build one part per answer and never more in flight.
        const int timeout = !m_heldJob.isEmpty() ? HeldJobRetryMs : (m_jobSent ? 0 : PollTimeoutMs);
        // A busy thread polls only the first entry, leaving new ids in the shared queue for idle
        // threads. The wait is 10 ms with a held job, 0 after a job was made, else 100 ms.
        const int ready = nn::poll(fds, m_idle ? 2 : 1, timeout);
        // Answers are read before work(), so the operation knows them when asked for its next job.
        if (ready > 0 && (fds[0].revents & NN_POLLIN) && readCommands(commands)) {
            NrqDebug("NRC").debug() << "Stop command: task" << m_id.toString();
            return;
        }
        if (m_idle) {
            // Called even when the poll timed out, since the backlog gives no signal on a socket.
            const QUuid id = takeOperationId(ready > 0 && (fds[1].revents & NN_POLLIN));
            if (!id.isNull() && onTask(id)) {
                m_current = id;
                m_idle = false;
            }
        }
        if (!m_idle && !m_current.isNull())
            work(jobs);
    }
    NrqDebug("NRC").debug() << "Stop command: task" << m_id.toString();
}

bool OperationTask::readCommands(nn::socket& commands)
{
    // Also used to cut m_id off an answer, which relies on both ids having text of equal length.
    const int prefix = OperationManager::COMMAND_ID.toByteArray().size();
    for (;;) {
        void* buffer = nullptr;
        // With NN_MSG the library allocates the buffer; it is copied, then released with freemsg.
        // A negative size means the socket is drained.
        const int size = commands.recv(&buffer, NN_MSG, NN_DONTWAIT);
        if (size < 0)
            return false;
        const QByteArray message(static_cast<const char*>(buffer), size);
        nn::freemsg(buffer);
        if (message.isEmpty())
            continue;
        const std::unique_ptr<Command> command = Command::create(message);
        if (command) {
            if (!command->isNull() && command->type() == Command::Stop)
                return true;
            continue;
        }
        if (!message.startsWith(m_id.toByteArray()))
            continue;
        NrqDebug("NRC").debug() << "OperationTask" << "it's answer for my task!";
        // When idle, m_current is null and operationResult turns the late answer away.
        operationResult(m_current, JobDocument::fromBinary(message.mid(prefix)));
    }
}

QUuid OperationTask::takeOperationId(bool taskQueueReady)
{
    if (taskQueueReady) {
        char text[64];
        // Another thread may have taken the id since the poll; NN_DONTWAIT then lets this one fall
        // through to the backlog instead of blocking.
        const int size = m_taskSocket->recv(text, sizeof text, NN_DONTWAIT);
        if (size > 0)
            return QUuid(QByteArray(text, size));
    }
    return m_manager->takeBacklogged();
}

bool OperationTask::onTask(const QUuid& operationId)
{
    NrqDebug("NRC").debug() << "OperationTask" << "it's my task:" << operationId.toString();
    const QSharedPointer<IOperation> operation = m_manager->getOperation(operationId);
    if (!operation) {
        NrqDebug("NRC").debug() << "OperationTask" << "Operation is 0x00, id:" << operationId.toString();
        return false;
    }
    operation->changeState(IOperation::Running, QString());
    return true;
}

bool OperationTask::operationResult(const QUuid& operationId, const QJsonDocument& result)
{
    if (result.isNull() || !result.isObject())
        return false;
    const QUuid answerOf(result.object().value(JobKey::Id).toString());
    // An answer to an earlier operation can arrive after the thread has moved on, hence the
    // comparison. A missing id parses as null and would equal an idle thread's null id, hence the
    // second test.
    if (answerOf != operationId || operationId.isNull()) {
        NrqDebug("NRC").debug() << "OperationTask" << "Unknown operation handler, id:" << operationId.toString();
        return false;
    }
    const QSharedPointer<IOperation> operation = m_manager->getOperation(operationId);
    if (!operation) {
        NrqDebug("NRC").debug() << "OperationTask" << "Operation is 0x00, id:" << operationId.toString();
        return false;
    }
    // An exception fails this operation only, and the answer still counts as handed over.
    try {
        operation->resultJob(result);
    } catch (const std::exception& error) {
        operation->fail(ErrorCode::Internal, QObject::tr("The operation failed on its answer: %1")
                                                 .arg(QString::fromUtf8(error.what())));
    } catch (...) {
        operation->fail(ErrorCode::Internal, QObject::tr("The operation failed on its answer"));
    }
    return true;
}

void OperationTask::work(nn::socket& jobs)
{
    m_jobSent = false;
    const QSharedPointer<IOperation> operation = m_manager->getOperation(m_current);
    // Removed or ended: the thread becomes idle, and a held job is dropped so that it cannot go
    // out during the next operation.
    if (!operation || hasEnded(operation)) {
        m_current = QUuid();
        m_idle = true;
        m_heldJob.clear();
        return;
    }
    if (!m_heldJob.isEmpty()) {
        // Still full: no new job is made, which keeps the jobs in order and at most one held.
        if (!sendJob(jobs, operation, m_heldJob))
            return;
        m_heldJob.clear();
    }
    QJsonDocument job;
    try {
        job = operation->makeJob();
    } catch (const std::exception& error) {
        operation->fail(ErrorCode::Internal,
                        QObject::tr("The operation failed on its job: %1").arg(QString::fromUtf8(error.what())));
        return;
    } catch (...) {
        operation->fail(ErrorCode::Internal, QObject::tr("The operation failed on its job"));
        return;
    }
    // No job for now, for instance while answers are awaited; m_jobSent stays false, so the next
    // poll waits.
    if (job.isNull() || !job.isObject() || job.object().isEmpty())
        return;
    QJsonObject object = job.object();
    // The id whose text this thread subscribed to, by which the answer finds its way back.
    object.insert(JobKey::TaskId, m_id.toString());
    const QByteArray bytes = JobDocument::toBinary(object);
    m_jobSent = true;
    // False has two causes: a full queue, where the job is held, and a failed send, which has
    // already ended the operation.
    if (!sendJob(jobs, operation, bytes) && !hasEnded(operation)) {
        NrqDebug("NRC").debug() << "OperationTask" << "worker queue full, job held:" << m_current.toString();
        m_heldJob = bytes;
    }
}

bool OperationTask::sendJob(nn::socket& jobs, const QSharedPointer<IOperation>& operation, const QByteArray& job)
{
    try {
        return jobs.send(job.constData(), static_cast<size_t>(job.size()), NN_DONTWAIT) >= 0;
    } catch (const nn::exception& error) {
        // The operation ends here and the thread serves the next one.
        NrqDebug("NRC").warning() << "OperationTask" << "job send failed:" << m_current.toString() << error.what();
        operation->fail(ErrorCode::Internal,
                        QObject::tr("The job could not be queued: %1").arg(QString::fromUtf8(error.what())));
        return false;
    }
}

void OperationTask::abandon(const QString& reason)
{
    // Null when setup failed or the thread was idle, so there is nothing to end.
    if (m_current.isNull())
        return;
    const QSharedPointer<IOperation> operation = m_manager->getOperation(m_current);
    // Nothing would serve it any more; it ends here rather than staying running.
    if (operation && !m_manager->isStopping())
        operation->fail(ErrorCode::Internal, reason);
}

QPair<bool, QString> OperationTask::taskUpload(const QSharedPointer<IOperation>& operation)
{
    // The cast gives null for other operation types, so those and a null pointer get the error
    // text.
    if (operation && qobject_cast<Operation::UploadOnce*>(operation.data())) {
        operation->changeState(IOperation::Running, QString());
        return {true, QString()};
    }
    return {false, QStringLiteral("error operation type, is not: ") + OperationType::Upload};
}

} // namespace Cloud
} // namespace NRQ
