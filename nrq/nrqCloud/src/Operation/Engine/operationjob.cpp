/*
 * Runs engine jobs on worker threads that share one queue socket. Each thread polls its own
 * command subscriber and the shared queue; a job taken from the queue passes through connection
 * set-up, the upload checks and the dispatch table, and its answer is published under the sending
 * task's id. The type table is shared by all workers, while the connection and its digest belong
 * to one worker and are used by its thread without a lock. The manager must outlive the thread.
 */
#include "Operation/Engine/operationjob.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/nn.hpp"
#include "Log/nrqdebug.h"
#include "Operation/Engine/command.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Engine/subscriber.h"
#include "Operation/Upload/iupload.h"
#include "Operation/ioperation.h"

#include <QObject>

#include <nanomsg/pipeline.h>
#include <nanomsg/pubsub.h>

#include <exception>

#include <memory>

#include <unistd.h>

namespace NRQ {
namespace Cloud {

namespace {

// About the longest an idle worker goes without looking at the stopping flag.
constexpr int PollTimeoutMs = 100;
// A refused answer is sent again this many times in all, with this pause between.
constexpr int ResultSendAttempts = 5;
// Five attempts have four pauses between them, so an undeliverable answer holds its worker for
// about 4 * 20 = 80 ms.
constexpr int ResultSendPauseMs = 20;

QMap<QString, OperationJob::Function>& table()
{
    // Made on first use, so registrations that run during static initialisation find a ready table
    // whatever the order of the source files.
    static QMap<QString, OperationJob::Function> functions;
    return functions;
}

} // namespace

const QMap<QString, OperationJob::Function>& OperationJob::jobFunctions()
{
    return table();
}

bool OperationJob::registerJobFunction(const QString& type, Function function)
{
    // A second registration of a type replaces the first. The constant result lets a static
    // initialiser make the call.
    table().insert(type, function);
    return true;
}

QJsonDocument OperationJob::exec(Api::IConnection* connection, const QJsonDocument& document)
{
    if (!connection || document.isNull() || !document.isObject())
        return QJsonDocument();
    QJsonObject job = document.object();
    const QString type = job.value(JobKey::Type).toString();
    const auto function = jobFunctions().constFind(type);
    if (function == jobFunctions().constEnd()) {
        NrqDebug("NRC").warning() << "OperationJob" << ":" << "Operation type don't support" << type;
        // The refused job goes back with its own keys, so the answer still names its operation.
        job.insert(JobKey::ErrorMessage, QStringLiteral("Operation type don't support"));
        job.insert(JobKey::Status, JobStatus::Error);
        return QJsonDocument(job);
    }
    // An exception leaving here would end the worker's loop, so whatever the job function throws
    // becomes an answer.
    try {
        return function.value()(connection, job);
    } catch (...) {
        return QJsonDocument(ErrorCode::answerCurrentException(job));
    }
}

OperationJob::OperationJob(nn::socket* workerSocket, OperationManager* manager)
    : m_id(QUuid::createUuid())
    , m_workerSocket(workerSocket)
    , m_manager(manager)
{
}

OperationJob::~OperationJob() = default;

int OperationJob::start()
{
    return pthread_create(&m_thread, nullptr, &OperationJob::startThread, this);
}

void* OperationJob::startThread(void* job)
{
    if (job)
        static_cast<OperationJob*>(job)->run();
    return nullptr;
}

void OperationJob::join()
{
    // Zero after an earlier join; joining the same pthread twice is undefined behaviour.
    if (m_thread == 0)
        return;
    pthread_join(m_thread, nullptr);
    m_thread = 0;
}

QUuid OperationJob::id() const
{
    return m_id;
}

void OperationJob::run()
{
    bool ready = false;
    try {
        std::unique_ptr<nn::socket> subscriber(new nn::socket(AF_SP, NN_SUB));
        // Closed under the manager's publishing lock however this scope ends.
        const SubscriberCloser closer{m_manager, subscriber};
        nn::socket& commands = *subscriber;
        Subscriber::prepare(commands);
        commands.connect(OperationManager::COMMAND_ADDRESS);
        // Answers for task threads pass this socket too but are no business of a worker.
        Subscriber::subscribe(commands, OperationManager::COMMAND_ID.toByteArray());
        NrqDebug("NRC").debug() << "Worker stated:" << m_id.toString();
        // Reported only after the subscription is in place, because the manager's start-up waits
        // for this before it lets operations in.
        m_manager->threadReady();
        ready = true;
        loop(commands);
        NrqDebug("NRC").debug() << "Stop command: worker" << m_id.toString();
    } catch (const nn::exception& error) {
        NrqDebug("NRC").error() << "OperationJob id:" << m_id.toString() << "exception (nn):" << error.what();
    } catch (const std::exception& error) {
        NrqDebug("NRC").error() << "OperationJob id:" << m_id.toString() << "exception (std):" << error.what();
    } catch (...) {
        NrqDebug("NRC").error() << "OperationJob id:" << m_id.toString() << "unknown exception";
    }
    // A thread whose set-up threw still reports, or start-up would wait out its whole timeout. The
    // flag keeps a thread that failed later from reporting twice.
    if (!ready)
        m_manager->threadReady();
    // The connection is destroyed on the thread that used it, not later by the thread that deletes
    // this object.
    m_connection.reset();
    NrqDebug("NRC").debug() << "OperationJob: stopped:" << m_id.toString();
}

void OperationJob::loop(nn::socket& commands)
{
    while (!m_manager->isStopping()) {
        nn_pollfd fds[2] = {{commands.fd(), NN_POLLIN, 0}, {m_workerSocket->fd(), NN_POLLIN, 0}};
        // A timeout (0) and a failed poll (below 0) both lead back to the flag check.
        if (nn::poll(fds, 2, PollTimeoutMs) <= 0)
            continue;
        // The stop wins over a job of the same turn; the job stays for another worker.
        if ((fds[0].revents & NN_POLLIN) && readCommands(commands))
            return;
        if (fds[1].revents & NN_POLLIN)
            takeJob();
    }
}

bool OperationJob::readCommands(nn::socket& commands)
{
    for (;;) {
        void* buffer = nullptr;
        // With NN_MSG nanomsg allocates the buffer, which has to be copied before freemsg() gives
        // it back. A negative size ends the drain, normally because no message is left.
        const int size = commands.recv(&buffer, NN_MSG, NN_DONTWAIT);
        if (size < 0)
            return false;
        const QByteArray message(static_cast<const char*>(buffer), size);
        nn::freemsg(buffer);
        const std::unique_ptr<Command> command = Command::create(message);
        if (command && !command->isNull() && command->type() == Command::Stop)
            return true;
    }
}

void OperationJob::takeJob()
{
    void* buffer = nullptr;
    // One queued job can wake several polling workers; a blocking receive would leave the slower
    // ones stuck here, unable to see a stop.
    const int size = m_workerSocket->recv(&buffer, NN_MSG, NN_DONTWAIT);
    // Another worker was quicker.
    if (size < 0)
        return;
    const QByteArray bytes(static_cast<const char*>(buffer), size);
    nn::freemsg(buffer);
    if (bytes.isEmpty())
        return;
    const QJsonDocument document = JobDocument::fromBinary(bytes);
    // Without a readable object there is no task or operation id, so nothing can be answered or
    // failed.
    if (document.isNull() || !document.isObject()) {
        NrqDebug("NRC").debug() << "OperationJob" << ": unknown operation job format";
        return;
    }
    const QJsonObject job = document.object();
    NrqDebug("NRC").debug() << "OperationJob" << "[" << m_id.toString() << "]";
    const QUuid taskId(job.value(JobKey::TaskId).toString());
    if (sendAnswer(taskId, answer(job)) || m_manager->isStopping())
        return;
    // Without its answer the operation would run for ever; it ends through the registry,
    // which needs no channel. A stop ends it with its own code instead.
    const QUuid operationId(job.value(JobKey::Id).toString());
    NrqDebug("NRC").warning() << "OperationJob" << "[" << m_id.toString() << "]"
                              << "answer not delivered, operation failed:" << operationId.toString();
    // The operation may have left the registry meanwhile; then there is nothing to end.
    if (const QSharedPointer<IOperation> operation = m_manager->getOperation(operationId))
        operation->fail(ErrorCode::Internal, QObject::tr("The engine could not deliver a job's answer to its operation"));
}

bool OperationJob::sendAnswer(const QUuid& taskId, const QJsonObject& answer)
{
    const QJsonDocument document(answer);
    for (int attempt = 1;; ++attempt) {
        if (m_manager->sendOperationResult(taskId, document))
            return true;
        // The flag is read after each refused send, so a stop cuts the retries short.
        if (attempt == ResultSendAttempts || m_manager->isStopping())
            return false;
        ::usleep(ResultSendPauseMs * 1000);
    }
}

QJsonObject OperationJob::answer(const QJsonObject& job)
{
    QJsonObject refusal;
    if (!connectFor(job, &refusal))
        return refusal;
    // Its job may have waited in the queue behind other jobs since it was made.
    const QSharedPointer<IOperation> operation = m_manager->getOperation(QUuid(job.value(JobKey::Id).toString()));
    // The cast gives null both for an operation no longer registered and for one that is no
    // upload; such jobs go straight to exec().
    if (auto* upload = qobject_cast<Operation::IUpload*>(operation.data())) {
        if (!upload->jobGoingOut(job))
            return JobDocument::failure(job, ErrorCode::Terminated, Operation::IUpload::cancelledText());
        // beforeBeginSent() returns a refusal text, empty when the upload may begin; the text
        // becomes the answer's error message.
        if (job.value(JobKey::Type).toString() == JobType::UploadMultipartBegin) {
            const QString refused = upload->beforeBeginSent();
            if (!refused.isEmpty())
                return JobDocument::failure(job, ErrorCode::Internal, refused);
        }
    }
    NrqDebug("NRC").debug() << "OperationJob" << "[" << m_id.toString() << "]" << "Do exec...";
    const QJsonDocument result = exec(m_connection.get(), QJsonDocument(job));
    // An empty answer would leave its operation waiting for ever.
    if (result.isNull() || !result.isObject() || result.object().isEmpty()) {
        NrqDebug("NRC").warning() << "OperationJob" << ":" << "the job gave no answer:" << JobDocument::logText(job);
        return JobDocument::failure(job, ErrorCode::Internal, QObject::tr("The job gave no answer"));
    }
    return result.object();
}

bool OperationJob::connectFor(const QJsonObject& job, QJsonObject* refusal)
{
    QString digest = job.value(JobKey::ConfigDigest).toString();
    // A job without the key is digested whole, type and id included, so it matches a held
    // connection only if an equal job made it.
    if (digest.isEmpty())
        digest = JobDocument::configDigest(job.toVariantMap());
    // Any change of the account's settings (keys, endpoint, region) gets a new connection.
    if (m_connection && digest == m_connectionDigest)
        return true;
    // Both are cleared before the attempt, so a failed creation leaves neither an old connection
    // nor its digest behind, and the next job tries again.
    m_connection.reset();
    m_connectionDigest.clear();
    NrqDebug("NRC").debug() << "OperationJob" << "[" << m_id.toString() << "]" << "Create cloud API...";
    try {
        m_connection.reset(m_manager->createConnection(job.toVariantMap()));
    } catch (...) {
        *refusal = ErrorCode::answerCurrentException(job);
        return false;
    }
    if (!m_connection) {
        QJsonObject answer = job;
        answer.insert(JobKey::Status, JobStatus::Error);
        answer.insert(JobKey::ErrorMessage, QObject::tr("The account settings are not accepted by the storage provider"));
        *refusal = answer;
        return false;
    }
    m_connectionDigest = digest;
    return true;
}

} // namespace Cloud
} // namespace NRQ
