#pragma once

#include "Operation/ioperation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>

#include <memory>
#include <QQueue>
#include <QSemaphore>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <functional>

class QIODevice;

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {

class OperationJob;
class OperationTask;

namespace Api {
class IConnection;
}

/// The process-wide operation engine: task threads that drive operations and worker
/// threads that run their jobs against per-thread storage connections, linked by three
/// in-process channels. It starts on first use of instance() and stops with stop().
/// Callers get registered operations from its factory methods.
class OperationManager
{
public:
    /// Makes a connection for a job's configuration; null when the configuration is refused.
    using ConnectionFactory = std::function<Api::IConnection*(const QVariantMap&)>;

    static OperationManager& instance()
    {
        static OperationManager manager;
        return manager;
    }

    /// Task and worker threads made at start (each that many); n < 1 gives 1.
    static void setThreadCount(int n);
    int threadCount() const;
    /// Byte budget of the memory part buffers; never below 104857600.
    static void setMemoryUsed(quint64 n);
    quint64 memoryUsed() const;
    /// Folder of temporary part files; an empty or relative path is refused (the
    /// setting stays as it was).
    static void setTemporaryFileFolderPath(const QString& path);
    QString temporaryFileFolderPath() const;
    /// Receive buffer of the task and worker queues in bytes; read at start.
    static void setQueueBufferSize(int bytes);
    /// Where workers get their connections; CloudFactory::create unless set.
    static void setConnectionFactory(ConnectionFactory factory);
    /// Test seam: the next count result sends fail, by a thrown nanomsg error when thrown
    /// and as a refused send otherwise; 0 ends it.
    static void setResultSendFaults(int count, bool thrown);

    /// The settings as they are now, without starting the engine.
    static int configuredThreadCount();
    static quint64 configuredMemoryUsed();
    static QString configuredTemporaryFolder();
    /// Per-user folder under the system's temporary folder that holds the default
    /// temporary folder of each process.
    static QString defaultTemporaryFolderBase();

    static const QUuid COMMAND_ID;
    static const char* const TASK_ADDRESS;
    static const char* const WORKER_ADDRESS;
    static const char* const COMMAND_ADDRESS;

    /// Start-up: channels, threads, TLS library; false leaves the engine inert.
    bool init();
    /// Queues a registered operation for the task threads.
    void exec(const QUuid& id);
    /// Publishes one job answer to the task thread taskId; called by worker threads.
    /// False when the channel did not take it; never throws.
    bool sendOperationResult(const QUuid& taskId, const QJsonDocument& result);
    /// Publishes the stop command.
    void commandStopThread();
    /// Waits for every task thread, then every worker thread.
    void joinThread();
    /// Aborts running transfers, stops and joins every thread, closes the channels and
    /// ends every queued or running operation in state 4 with code 21. Final.
    void stop();

    bool isRunning() const;
    bool isStopping() const;

    /// Takes ownership of a new operation (no parent, made in the caller's thread) and
    /// registers it under its id: what every factory method ends with, also those of
    /// other engine parts.
    QSharedPointer<IOperation> registerOperation(IOperation* operation);
    QSharedPointer<IOperation> getOperation(const QUuid& id);
    void removeOperation(const QUuid& id);
    int operationCount();

    // Factory methods: a new registered operation, or null when the arguments are refused.
    QSharedPointer<IOperation> upload(const QVariantMap& config, const QString& cloudPath,
                                      const QVariantMap& metaData, QIODevice* device);
    QSharedPointer<IOperation> uploadEmptyFolder(const QVariantMap& config, const QString& cloudPath);
    QSharedPointer<IOperation> download2Stream(const QVariantMap& config, const QString& cloudPath,
                                               QIODevice* device);
    /// The range is position .. position + size, both ends included (size + 1 bytes).
    QSharedPointer<IOperation> downloadBlob(const QVariantMap& config, const QString& cloudPath,
                                            quint64 position, quint64 size);
    /// The range is position .. position + size, both ends included (size + 1 bytes).
    QSharedPointer<IOperation> downloadBlob2Stream(const QVariantMap& config, const QString& cloudPath,
                                                   quint64 position, quint64 size, QIODevice* device);
    /// A link valid until expires, which must lie in the future.
    QSharedPointer<IOperation> signUrl(const QVariantMap& config, const QString& cloudPath, bool useSsl,
                                       const QDateTime& expires);

    // One-job requests: account check, listings, deletes, container creation, archive
    // restore (operationrequests.cpp).
    QSharedPointer<IOperation> checkConfig(const QVariantMap& config);
    QSharedPointer<IOperation> listContainers(const QVariantMap& config);
    /// One page: at most maxCount entries under prefix after marker, grouped by delimiter.
    QSharedPointer<IOperation> listing(const QVariantMap& config, const QString& prefix, const QString& marker,
                                       const QString& delimiter, ushort maxCount);
    /// The object is a listing record; one without a "Name" is refused.
    QSharedPointer<IOperation> deleteOnce(const QVariantMap& config, const QJsonObject& object);
    /// Listing records, within the provider's batch limit; an empty list or an entry
    /// without a "Name" is refused.
    QSharedPointer<IOperation> multipleDelete(const QVariantMap& config, const QJsonArray& objects);
    QSharedPointer<IOperation> createContainer(const QVariantMap& config, const QJsonObject& params);
    /// options: an Api::ArchiveOption's toJson().
    QSharedPointer<IOperation> archivePrepareForDownload(const QVariantMap& config, const QString& path,
                                                         const QJsonObject& options);
    QSharedPointer<IOperation> archiveCheckReadyForDownload(const QVariantMap& config, const QString& path);
    QSharedPointer<IOperation> archiveFinalizeDownloaded(const QVariantMap& config, const QString& path);

    // Large transfers (transferfactories.cpp).
    /// Always in parts; a non-empty uploadId resumes that provider upload.
    QSharedPointer<IOperation> uploadMultipart(const QVariantMap& config, const QString& cloudPath,
                                               const QVariantMap& metaData, QIODevice* device,
                                               const QByteArray& uploadId);
    /// One request or parts, chosen by the source's size, "ChunkSize" and the provider.
    QSharedPointer<IOperation> uploadAuto(const QVariantMap& config, const QString& cloudPath,
                                          const QVariantMap& metaData, QIODevice* device);
    /// ranged: the bytes start .. start + length - 1 (length at least 1); otherwise the
    /// whole object (length 0 when unknown). Resumes and retries a short transfer.
    QSharedPointer<IOperation> DownloadAuto2Stream(const QVariantMap& config, const QString& cloudPath,
                                                   QIODevice* device, bool ranged, quint64 length, quint64 start);
    /// Copies the input into the output in chunks of chunkSize (at least 1) bytes.
    QSharedPointer<IOperation> streamTransformation(QIODevice* input, QIODevice* output, qint64 chunkSize);

    // For the engine's own threads.
    /// An operation id that the task queue could not take at once; null when none waits.
    QUuid takeBacklogged();
    /// A connection for a job, through the configured factory; may throw.
    Api::IConnection* createConnection(const QVariantMap& config) const;
    /// Each engine thread calls it once its channels are set up (or failed).
    void threadReady();
    /// Closes an engine thread's command subscriber while no command is being published:
    /// nanomsg aborts when an in-process peer closes during a delivery to it.
    void closeSubscriber(std::unique_ptr<nn::socket>& subscriber);

    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;

private:
    OperationManager();
    ~OperationManager();

    /// The stop without ending the operations: what the exit handlers run.
    bool stopThreads();
    void failUnfinished(int code, const QString& message);
    void closeSockets();

    QList<OperationTask*> m_tasks;
    QList<OperationJob*> m_jobs;
    nn::socket* m_workerSocket = nullptr;
    nn::socket* m_taskSocket = nullptr;
    nn::socket* m_taskPushSocket = nullptr;
    nn::socket* m_commandSocket = nullptr;
    // Guards every send on the command socket and its closing.
    QMutex m_sendMutex;
    // Guards the task push socket and the backlog of ids it could not take.
    QMutex m_execMutex;
    QQueue<QUuid> m_backlog;
    QMutex m_registryMutex;
    QMap<QUuid, QSharedPointer<IOperation>> m_registry;
    QSemaphore m_ready;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopped{false};
};

} // namespace Cloud
} // namespace NRQ
