#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <memory>
#include <pthread.h>

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {

class OperationManager;

namespace Api {
class IConnection;
}

/// A worker thread: takes jobs from the worker queue, runs each through the dispatch
/// table against its own storage connection and publishes the answer to the task
/// thread that sent the job. The connection is kept while jobs carry the same
/// configuration.
class OperationJob
{
public:
    /// A job function: runs one job against a connection and answers the job object
    /// with "status" and its result; may throw, exec() maps the exception.
    using Function = QJsonDocument (*)(Api::IConnection* connection, const QJsonObject& job);

    /// The dispatch table from job "type" to job function; filled while the library
    /// loads, read-only afterwards.
    static const QMap<QString, Function>& jobFunctions();
    /// Adds a row of the dispatch table; for the job-function files' load-time registration.
    static bool registerJobFunction(const QString& type, Function function);

    /// Runs one job: the job function of its type, every exception turned into an error
    /// answer. Empty only for a null connection or a job that is no object.
    static QJsonDocument exec(Api::IConnection* connection, const QJsonDocument& job);

    /// workerSocket is the manager's shared job queue; the manager owns it.
    OperationJob(nn::socket* workerSocket, OperationManager* manager);
    ~OperationJob();

    int start();
    static void* startThread(void* job);
    void join();
    void run();

    QUuid id() const;

    OperationJob(const OperationJob&) = delete;
    OperationJob& operator=(const OperationJob&) = delete;

private:
    void loop(nn::socket& commands);
    /// Drains the command socket; true when the stop command came.
    bool readCommands(nn::socket& commands);
    void takeJob();
    /// Sends the answer, a refused send retried a few times; false when it never went.
    bool sendAnswer(const QUuid& taskId, const QJsonObject& answer);
    /// The answer of one job; never empty, never throws. An upload is told first that its
    /// job goes out now, and may refuse it.
    QJsonObject answer(const QJsonObject& job);
    /// Makes sure the held connection fits the job; an answer when none can be made.
    bool connectFor(const QJsonObject& job, QJsonObject* refusal);

    const QUuid m_id;
    nn::socket* m_workerSocket;
    OperationManager* m_manager;
    pthread_t m_thread = 0;
    std::unique_ptr<Api::IConnection> m_connection;
    QString m_connectionDigest;
};

} // namespace Cloud
} // namespace NRQ
