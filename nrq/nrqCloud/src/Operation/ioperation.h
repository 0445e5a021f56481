#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

namespace NRQ {
namespace Cloud {

/// An engine operation as its caller holds it: made by a factory of the
/// OperationManager, started with exec(), watched through started() and finished()
/// (emitted in the thread the object belongs to) and read through its accessors.
/// A task thread of the engine asks it for jobs (makeJob) and hands it their
/// answers (resultJob); the operation decides from them when it is over.
class IOperation : public QObject
{
    Q_OBJECT

public:
    enum State : int {
        Created = 0,
        Queued = 1,
        Running = 2,
        Done = 3,
        Failed = 4,
    };

    IOperation(const QString& type, const QVariantMap& cloudConfig, QObject* parent);
    ~IOperation() override;

    /// The state applied in the owner's thread.
    int state() const;
    /// Done or failed.
    bool isComplite() const;
    bool isError() const;
    QString errorMessage() const;
    /// The failure's ErrorCode; 0 when none was reported.
    int errorCode() const;
    QUuid id() const;
    QString type() const;
    QVariantMap cloudConfig() const;

    /// Queues the operation on the engine; call once, after connecting to its signals.
    virtual void exec();
    /// Drops the engine's reference to the operation.
    void remove();

    /// The next job, or an empty document when there is nothing to send now.
    virtual QJsonDocument makeJob() = 0;
    /// One answer of a job of this operation.
    virtual void resultJob(const QJsonDocument& result) = 0;

    /// Asks for a new state; the owner's thread applies it (queued). Once done or
    /// failed, an operation keeps that end: later changes are ignored.
    void changeState(State state, const QString& message);
    /// Ends the operation in state 4 with code and message, unless it has ended already.
    void fail(int code, const QString& message);
    /// The last state asked for, already before the owner's thread applied it.
    int requestedState() const;
    /// Moves a created operation to queued; false when it was queued or ran before.
    bool markQueued();

signals:
    void started();
    void finished();
    void signalChangeState(int state, const QString& message);

protected:
    void setErrorCode(int code);
    /// Replaces the configuration (an account check completes it); write it before the
    /// end is posted, so that it is complete when finished() arrives.
    void setCloudConfig(const QVariantMap& cloudConfig);
    /// A new job document of type: the configuration, "type" and "id".
    QJsonObject newJob(const QString& jobType) const;
    /// Ends the operation from a job answer: 3 for "Success", else 4 with its code and message.
    void finishFromAnswer(const QJsonObject& answer);

private slots:
    void onChangeState(int state, const QString& message);

private:
    /// Claims state as the requested one; false once the operation has ended.
    bool request(int state);

    std::atomic<int> m_state{Created};
    std::atomic<int> m_requested{Created};
    const QUuid m_id;
    mutable QMutex m_configMutex;
    QVariantMap m_cloudConfig;
    const QString m_type;
    QString m_errorMessage;
    std::atomic<int> m_errorCode{0};
};

} // namespace Cloud
} // namespace NRQ
