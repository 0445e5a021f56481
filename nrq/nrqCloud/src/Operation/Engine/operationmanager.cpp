/*
 * Starts, feeds and stops the operation engine. Operation ids go through a push/pull queue to the
 * task threads, jobs go through a second queue to the workers, and answers and the stop command
 * are published on one command socket. Settings live in process-wide atomics or behind a mutex, so
 * they can be set before the engine exists. Start-up binds the sockets, starts the threads and
 * waits a limited time for their reports before operations are accepted; shutdown publishes the
 * stop, raises the flag, joins the threads and only then closes the sockets.
 */
#include "Operation/Engine/operationmanager.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/nn.hpp"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/command.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"
#include "Operation/Engine/operationtask.h"
#include "Operation/ioperation.h"

#include <QDir>
#include <QMutexLocker>
#include <QObject>

#include <nanomsg/pipeline.h>
#include <nanomsg/pubsub.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <unistd.h>

namespace NRQ {
namespace Cloud {

namespace {

constexpr quint64 MinimumMemory = 104857600;
// Engine threads report ready within this time, or start-up goes on without them.
constexpr int ThreadStartTimeoutMs = 10000;

// Counts each kind of thread: the default of 10 gives 10 task threads and 10 workers, 20 in all.
std::atomic<int> gThreadCount{10};
std::atomic<quint64> gMemoryUsed{MinimumMemory};
// Large enough that no burst of queued operations or jobs meets a full queue.
std::atomic<int> gQueueBufferSize{64 * 1024 * 1024};
std::atomic<int> gResultSendFaults{0};
std::atomic<bool> gResultSendFaultThrows{false};

// Takes one injected result-send fault: 0 for none, 1 refused, 2 thrown.
int takeResultSendFault()
{
    int left = gResultSendFaults.load();
    // A failed exchange reloads left, so several workers can take faults at once without the count
    // dropping below 0. With a count of 2, two sends fail and the third gets 0.
    while (left > 0 && !gResultSendFaults.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0)
        return 0;
    return gResultSendFaultThrows.load() ? 2 : 1;
}

// The settings that are no plain numbers. Made at library load, before any manager, so
// that they outlive it.
struct Settings
{
    QMutex mutex;
    QString temporaryFolder =
        OperationManager::defaultTemporaryFolderBase() + QLatin1Char('/') + QUuid::createUuid().toString();
    OperationManager::ConnectionFactory connectionFactory = &Api::CloudFactory::create;
};

Settings& settings()
{
    static Settings values;
    return values;
}

// Without this call the settings could first be made by a worker, after the manager, and would
// then be destroyed before it.
[[maybe_unused]] const bool settingsMade = !settings().temporaryFolder.isEmpty();

void setReceiveBuffer(nn::socket& socket, int bytes)
{
    socket.setsockopt(NN_SOL_SOCKET, NN_RCVBUF, &bytes, sizeof bytes);
}

} // namespace

const QUuid OperationManager::COMMAND_ID;
const char* const OperationManager::TASK_ADDRESS = "inproc://task_address";
const char* const OperationManager::WORKER_ADDRESS = "inproc://worker_address";
const char* const OperationManager::COMMAND_ADDRESS = "inproc://command_address";

void OperationManager::setThreadCount(int n)
{
    // Read while the engine starts; a later change adds or ends no thread.
    gThreadCount.store(n > 0 ? n : 1);
}

int OperationManager::threadCount() const
{
    return gThreadCount.load();
}

void OperationManager::setMemoryUsed(quint64 n)
{
    gMemoryUsed.store(std::max(n, MinimumMemory));
}

quint64 OperationManager::memoryUsed() const
{
    return gMemoryUsed.load();
}

void OperationManager::setTemporaryFileFolderPath(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path)) {
        NrqDebug("NRC").warning() << "OperationManager" << ":"
                                  << "the folder for temporary files must be an absolute path, refused:" << path;
        return;
    }
    QMutexLocker locker(&settings().mutex);
    settings().temporaryFolder = path;
}

QString OperationManager::temporaryFileFolderPath() const
{
    return configuredTemporaryFolder();
}

void OperationManager::setQueueBufferSize(int bytes)
{
    gQueueBufferSize.store(std::max(bytes, 1));
}

void OperationManager::setConnectionFactory(ConnectionFactory factory)
{
    QMutexLocker locker(&settings().mutex);
    // An empty function restores the default, so createConnection() has a callable target.
    settings().connectionFactory = factory ? std::move(factory) : ConnectionFactory(&Api::CloudFactory::create);
}

void OperationManager::setResultSendFaults(int count, bool thrown)
{
    // The mode is stored before the count, so a worker that takes one of the new faults also sees
    // how it should fail.
    gResultSendFaultThrows.store(thrown);
    gResultSendFaults.store(std::max(count, 0));
}

int OperationManager::configuredThreadCount()
{
    return gThreadCount.load();
}

quint64 OperationManager::configuredMemoryUsed()
{
    return gMemoryUsed.load();
}

QString OperationManager::configuredTemporaryFolder()
{
    QMutexLocker locker(&settings().mutex);
    return settings().temporaryFolder;
}

QString OperationManager::defaultTemporaryFolderBase()
{
    return QDir::tempPath() + QStringLiteral("/nrqCloud-") + QString::number(::geteuid());
}

Api::IConnection* OperationManager::createConnection(const QVariantMap& config) const
{
    ConnectionFactory factory;
    {
        QMutexLocker locker(&settings().mutex);
        // A copy is called after the lock is released, so a slow connection set-up holds up
        // neither other workers nor the setters.
        factory = settings().connectionFactory;
    }
    return factory(config);
}

OperationManager::OperationManager()
{
    // Process-wide objects made before the manager outlive it: worker threads that the
    // exit handlers stop still reach them.
    MemoryManager::instance();
    StreamManager::instance();
    TemporaryFileManager::instance();
    OperationJob::jobFunctions();
    // A job with no content is enough to create the digest key and register the secret names, both
    // local statics that workers use later.
    JobDocument::logText(JobDocument::create(QVariantMap(), QString(), QUuid()));
    Api::LogMask::isSecretName(QByteArray());
    Utility::Bandwidth::instance();
    // The result is not needed here: after a failure m_running stays false and exec() fails
    // operations with an internal error.
    init();
}

OperationManager::~OperationManager()
{
    // Joins the threads first, since they run inside the objects deleted next. After an earlier
    // stop() there is nothing left to join.
    stopThreads();
    qDeleteAll(m_tasks);
    qDeleteAll(m_jobs);
    QMap<QUuid, QSharedPointer<IOperation>> registry;
    {
        QMutexLocker locker(&m_registryMutex);
        // Swapped out so the operations are released after the mutex is unlocked; a destructor
        // that reaches the registry would otherwise block on it.
        registry.swap(m_registry);
    }
}

bool OperationManager::init()
{
    try {
        const int queueBuffer = gQueueBufferSize.load();
        // The receiving ends are bound before any thread exists. If a step throws, the sockets
        // made so far stay in their members until stopThreads() closes them.
        m_workerSocket = new nn::socket(AF_SP, NN_PULL);
        setReceiveBuffer(*m_workerSocket, queueBuffer);
        m_workerSocket->bind(WORKER_ADDRESS);
        m_commandSocket = new nn::socket(AF_SP, NN_PUB);
        m_commandSocket->bind(COMMAND_ADDRESS);
        m_taskSocket = new nn::socket(AF_SP, NN_PULL);
        setReceiveBuffer(*m_taskSocket, queueBuffer);
        m_taskSocket->bind(TASK_ADDRESS);
        m_taskPushSocket = new nn::socket(AF_SP, NN_PUSH);
        m_taskPushSocket->connect(TASK_ADDRESS);
    } catch (...) {
        NrqDebug("NRC").warning() << "Error on create operation socket";
        return false;
    }

    // Before any thread exists, so before the first job runs.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);

    int started = 0;
    for (int i = 0; i < gThreadCount.load(); ++i) {
        auto* task = new OperationTask(m_taskSocket, this);
        m_tasks.append(task);
        // Threads that fail to start are not counted, because they release no permit: with 10
        // pairs and one failure, start-up waits for 19.
        if (task->start() == 0)
            ++started;
        auto* job = new OperationJob(m_workerSocket, this);
        m_jobs.append(job);
        if (job->start() == 0)
            ++started;
    }
    // Each thread has its own sockets connected before the first operation is queued.
    if (!m_ready.tryAcquire(started, ThreadStartTimeoutMs))
        NrqDebug("NRC").warning() << "OperationManager" << ":" << "engine threads did not report ready in time";
    // Set last, and also after a timeout: a slow thread delays start-up but does not prevent it.
    m_running.store(true);
    return true;
}

void OperationManager::threadReady()
{
    m_ready.release();
}

bool OperationManager::isRunning() const
{
    return m_running.load() && !m_stopped.load();
}

bool OperationManager::isStopping() const
{
    return m_stopping.load();
}

void OperationManager::exec(const QUuid& id)
{
    const QSharedPointer<IOperation> operation = getOperation(id);
    if (!operation)
        return;
    // Checked before m_running, which is also false after a stop; this order gives a stopped
    // engine's callers the terminated code instead of a failed start.
    if (m_stopped.load()) {
        operation->fail(ErrorCode::Terminated, Api::Exception::Terminated().message());
        return;
    }
    if (!m_running.load()) {
        operation->fail(ErrorCode::Internal, QObject::tr("The operation engine could not start"));
        return;
    }
    // A second exec of the same operation would have two task threads serve it.
    if (!operation->markQueued())
        return;

    QMutexLocker locker(&m_execMutex);
    // A stop on another thread can close the socket after the flag checks above; closing it takes
    // the same mutex, so the pointer stays valid from here on.
    if (!m_taskPushSocket) {
        operation->fail(ErrorCode::Terminated, Api::Exception::Terminated().message());
        return;
    }
    const QByteArray text = id.toByteArray();
    try {
        // A full task queue keeps the id here; idle task threads take it from the backlog.
        // While ids wait there, later ones queue behind them.
        if (!m_backlog.isEmpty()
            || m_taskPushSocket->send(text.constData(), static_cast<size_t>(text.size()), NN_DONTWAIT) < 0) {
            NrqDebug("NRC").debug() << "OperationManager" << ":" << "task queue full, kept:" << id.toString();
            m_backlog.enqueue(id);
        }
    } catch (const nn::exception& error) {
        locker.unlock();
        operation->fail(ErrorCode::Internal,
                        QObject::tr("The operation could not be queued: %1").arg(QString::fromUtf8(error.what())));
    }
}

QUuid OperationManager::takeBacklogged()
{
    QMutexLocker locker(&m_execMutex);
    // Oldest id first, so backlogged operations keep the order in which exec() took them.
    return m_backlog.isEmpty() ? QUuid() : m_backlog.dequeue();
}

bool OperationManager::sendOperationResult(const QUuid& taskId, const QJsonDocument& result)
{
    // The task id's text leads the message as its topic, 38 characters with braces and hyphens,
    // and the binary JSON follows. Serialising before the lock keeps it from delaying other
    // senders.
    const QByteArray message = taskId.toByteArray() + JobDocument::toBinary(result.object());
    QMutexLocker locker(&m_sendMutex);
    // Null once the sockets are closed, or when start-up failed before making it.
    if (!m_commandSocket)
        return false;
    try {
        const int fault = takeResultSendFault();
        if (fault == 2)
            throw nn::exception(ETERM);
        // Never waits under the lock; the worker retries a refused send itself.
        if (fault == 1
            || m_commandSocket->send(message.constData(), static_cast<size_t>(message.size()), NN_DONTWAIT) < 0) {
            NrqDebug("NRC").warning() << "OperationManager" << ":" << "result send refused for task" << taskId.toString();
            return false;
        }
    } catch (const nn::exception& error) {
        NrqDebug("NRC").warning() << "OperationManager" << ":" << "result send failed for task" << taskId.toString()
                                  << ":" << error.what();
        return false;
    }
    return true;
}

void OperationManager::closeSubscriber(std::unique_ptr<nn::socket>& subscriber)
{
    QMutexLocker locker(&m_sendMutex);
    subscriber.reset();
}

void OperationManager::commandStopThread()
{
    const QByteArray stop = Command::stop();
    QMutexLocker locker(&m_sendMutex);
    // A refused stop is no loss: the threads also look at the stopping flag every turn.
    if (m_commandSocket && m_commandSocket->send(stop.constData(), static_cast<size_t>(stop.size()), NN_DONTWAIT) < 0)
        NrqDebug("NRC").warning() << "OperationManager" << ":" << "stop command refused; threads stop on the flag";
}

void OperationManager::joinThread()
{
    for (OperationTask* task : qAsConst(m_tasks))
        task->join();
    for (OperationJob* job : qAsConst(m_jobs))
        job->join();
}

bool OperationManager::stopThreads()
{
    // Comes before the once-only check, so a repeated stop calls it as well. Transfers that end
    // early keep the joins below short.
    Api::ClientCurl::terminate();
    // The exchange lets one caller through. Another caller returns false at once, possibly while
    // the first still joins threads.
    if (m_stopped.exchange(true))
        return false;
    try {
        commandStopThread();
    } catch (const nn::exception& error) {
        NrqDebug("NRC").warning() << "OperationManager" << ":" << "stop command not sent:" << error.what();
    }
    // Threads look at this every turn, so a stop command lost in a full queue still stops them.
    // Raised only once the command is sent: a thread that leaves on it closes its command
    // socket, and nanomsg's in-process transport does not survive a close racing a send.
    m_stopping.store(true);
    joinThread();
    // Workers read the job queue through its socket without a lock, so it can be closed only after
    // the joins.
    closeSockets();
    m_running.store(false);
    return true;
}

void OperationManager::stop()
{
    if (stopThreads())
        failUnfinished(ErrorCode::Terminated, Api::Exception::Terminated().message());
}

void OperationManager::closeSockets()
{
    {
        QMutexLocker locker(&m_execMutex);
        delete m_taskPushSocket;
        m_taskPushSocket = nullptr;
    }
    delete m_taskSocket;
    m_taskSocket = nullptr;
    {
        QMutexLocker locker(&m_sendMutex);
        delete m_commandSocket;
        m_commandSocket = nullptr;
    }
    delete m_workerSocket;
    m_workerSocket = nullptr;
}

void OperationManager::failUnfinished(int code, const QString& message)
{
    QList<QSharedPointer<IOperation>> operations;
    {
        QMutexLocker locker(&m_registryMutex);
        // The copies keep the operations alive and let fail() run without the registry mutex, so
        // code it calls can reach the registry.
        operations = m_registry.values();
    }
    for (const QSharedPointer<IOperation>& operation : qAsConst(operations)) {
        const int state = operation->requestedState();
        if (state == IOperation::Queued || state == IOperation::Running)
            operation->fail(code, message);
    }
    QMutexLocker locker(&m_execMutex);
    // The task threads that would take these ids have ended.
    m_backlog.clear();
}

} // namespace Cloud
} // namespace NRQ
