#include "Core/Operation/Cloud/cloudcall.h"

#include "Config/globalconfig.h"
#include "Core/Operation/Cloud/cloudoperation.h"

#include <QEventLoop>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

namespace {

void release(CloudOperation* operation)
{
    if (operation->thread() == QThread::currentThread())
        delete operation;
    else
        operation->deleteLater();
}

} // namespace

QSharedPointer<CloudOperation> CloudCall::make(const QVariantMap& configuration)
{
    return QSharedPointer<CloudOperation>(new CloudOperation(configuration), release);
}

int CloudCall::networkDeadline()
{
    return NRQ::Core::GlobalConfig::instance().timeout() * 1000;
}

CloudCall::Outcome CloudCall::run(const QSharedPointer<CloudOperation>& operation, const Call& call, int deadlineMs)
{
    QEventLoop loop;
    Outcome outcome = Outcome::TimedOut;
    // Connected to the loop: a signal that arrives after the wait is delivered nowhere.
    QObject::connect(operation.data(), &CloudOperation::finished, &loop, [&]() {
        outcome = Outcome::Finished;
        loop.quit();
    });
    QObject::connect(operation.data(), &CloudOperation::stopped, &loop, [&]() {
        outcome = Outcome::Stopped;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);

    QSharedPointer<CloudOperation> held = operation;
    const QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [held, call]() mutable {
        call(*held);
        held.reset();
    });
    deadline.start(deadlineMs < 0 ? networkDeadline() : deadlineMs);
    loop.exec();
    QObject::disconnect(operation.data(), nullptr, &loop, nullptr);
    // The signal is nearly the task's last step; waiting for its end lets the caller hold
    // the last reference, so the operation is deleted on this thread.
    if (outcome != Outcome::TimedOut)
        QFuture<void>(future).waitForFinished();
    return outcome;
}

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
