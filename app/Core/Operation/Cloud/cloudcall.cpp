#include "Core/Operation/Cloud/cloudcall.h"

#include "Config/globalconfig.h"
#include "Core/Operation/Cloud/callcancel.h"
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

// A stopped request ends at its next progress call, about once a second.
constexpr int EndWaitMs = 5000;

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

CloudCall::Outcome CloudCall::run(const QSharedPointer<CloudOperation>& operation, const Call& call, int deadlineMs,
                                  CallCancel* cancel)
{
    CallCancel own;
    CallCancel& stop = cancel ? *cancel : own;
    if (stop.isRaised())
        return Outcome::Cancelled;

    QEventLoop loop;
    Outcome outcome = Outcome::TimedOut;
    bool ended = false;   // the call sent finished() or stopped()
    bool givenUp = false; // the wait ended before the call did
    const auto end = [&](Outcome how) {
        ended = true;
        if (!givenUp)
            outcome = how;
        loop.quit();
    };
    // Connected to the loop: a signal that arrives after the wait is delivered nowhere.
    QObject::connect(operation.data(), &CloudOperation::finished, &loop, [&]() { end(Outcome::Finished); });
    QObject::connect(operation.data(), &CloudOperation::stopped, &loop, [&]() { end(Outcome::Stopped); });
    QObject::connect(&stop, &CallCancel::raised, &loop, [&]() {
        if (!givenUp)
            outcome = Outcome::Cancelled;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);

    QSharedPointer<CloudOperation> held = operation;
    const ::NRQ::Cloud::Utility::CallStop callStop = stop.stop();
    const QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [held, call, callStop]() mutable {
        const ::NRQ::Cloud::Utility::CallStop::Scope scope(callStop);
        call(*held);
        held.reset();
    });
    deadline.start(deadlineMs < 0 ? networkDeadline() : deadlineMs);
    loop.exec();
    if (!ended) {
        givenUp = true;
        stop.raise();
        deadline.start(EndWaitMs);
        loop.exec();
    }
    QObject::disconnect(operation.data(), nullptr, &loop, nullptr);
    // The signal is nearly the task's last step; waiting for its end lets the caller hold
    // the last reference, so the operation is deleted on this thread.
    if (ended)
        QFuture<void>(future).waitForFinished();
    return outcome;
}

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
