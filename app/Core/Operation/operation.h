#pragma once

#include "Foundation/Progress/progressreporter.h"

#include <QFuture>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

namespace NRQ {
namespace Cloud {
class IOperation;
}

namespace Skovel {
namespace Core {
namespace Operation {

/// Abstract base of every transfer operation: one step of a user request (one file
/// copied, uploaded, downloaded or deleted). It carries the ids of its queue row and of
/// its two storages, its event record and the cancellation path; emitting finished(id)
/// deletes it later, and its destructor frees a queue slot and reports its end.
class Operation : public QThread
{
    Q_OBJECT

public:
    explicit Operation(QObject* parent = nullptr);
    ~Operation() override;

    QUuid& globalId();
    void setGlobalId(const QUuid& id);
    QUuid& id();
    const QUuid& sourceId() const;
    void setSourceId(const QUuid& id);
    const QUuid& targetId() const;
    void setTargetId(const QUuid& id);
    qint64 size() const;
    void setSize(qint64 size);
    bool isMove() const;
    void setMove(bool move);
    bool isCancelled() const;
    /// The record as filled so far.
    const QJsonObject& event() const;

public slots:
    /// Registers the operation as running with the queue and starts its work; false (with
    /// the record filled and finished emitted) when the work cannot start.
    virtual bool startOperation() = 0;
    /// Cancels the operation when the id is its queue row's.
    void onCancelOperation(QUuid globalId);

signals:
    void stop();
    void finished(QUuid id);
    void remove(QUuid globalId, QUuid id);
    void sendEvent(QJsonObject event);
    void data(QString text);
    void successCloudOperation(QVariantMap config, QJsonObject cloudObject);
    void fileDeleted(QString name);

protected slots:
    /// Records the outcome, sends the record and emits finished exactly once.
    virtual void onOperationFinished() = 0;

private slots:
    void onRemove();

protected:
    /// Runs run() on a thread of a shared pool instead of a thread of its own: for work as
    /// short as one small file, making and ending a thread costs more than the work.
    void startPooled();
    /// Returns once run() started by startPooled() has returned (at once if never started).
    void waitPooled();

    // Written by the manager's thread, polled by the operation's own thread.
    std::atomic<bool> m_cancelled{false};
    bool m_move = false;
    qint64 m_size = 0;
    QJsonObject m_event;
    QUuid m_id;
    QUuid m_globalId;
    QUuid m_sourceId;
    QUuid m_targetId;
    QVariantMap m_settings;
    QString m_cloudPath;
    QSharedPointer<NRQ::Cloud::IOperation> m_job;
    NRQ::Cloud::Utility::ProgressReporter m_progressReporter;

private:
    QFuture<void> m_pooled;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
