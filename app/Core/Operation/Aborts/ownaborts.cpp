#include "Core/Operation/Aborts/ownaborts.h"

#include "Core/Operation/Aborts/abortclaims.h"
#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/Operation/Aborts/abortreport.h"
#include "Core/Operation/Aborts/keptaborts.h"
#include "Core/Operation/Aborts/provideraborts.h"
#include "Core/Operation/operationmanager.h"
#include "Core/eventmanager.h"
#include "Log/nrqdebug.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

struct Worker
{
    Worker() { pool.setMaxThreadCount(1); }

    QMutex mutex;
    QWaitCondition idle;
    // Batches queued or running.
    int count = 0;
    // The aborts not ended yet, for the log of a wait that ends first.
    QList<OwnAborts::Abort> open;
    // Last, so it goes first at the process's end, while the rest is still there.
    QThreadPool pool;
};

Worker& worker()
{
    static Worker value;
    return value;
}

void run(const OwnAborts::Abort& abort)
{
    const QString key = AbortRecord::keyOf(abort.record);
    AbortClaims& claims = AbortClaims::instance();
    AbortOutcome outcome;
    bool failed = false;
    if (claims.takeForOwn(key)) {
        outcome = ProviderAborts::attempt(abort.record);
        AbortReport::log(abort.record, outcome, abort.kept);
        if (abort.kept && outcome.ended())
            KeptAborts::forget({key});
        claims.settle(key, outcome);
        failed = AbortReport::isFailure(outcome, abort.kept);
    } else {
        // This run tried it already (a pass, or an earlier request of the same upload): its
        // outcome stands, told and counted once.
        outcome = claims.outcomeOf(key);
    }
    QList<QJsonObject> reports;
    if (!abort.history.isEmpty()) {
        const QJsonObject told = AbortReport::told(abort.history, abort.record, outcome, abort.kept);
        if (abort.amend)
            EventManager::instance().amendEvent(told);
        else
            reports.append(told);
    }
    // Through the manager: they count with this run's other failures (status bar, window title).
    if (failed)
        reports.append(AbortReport::failure(abort.record, outcome, abort.kept));
    OperationManager::reportEvents(reports);
}

} // namespace

void OwnAborts::start(const QList<Abort>& aborts)
{
    if (aborts.isEmpty())
        return;
    Worker& own = worker();
    {
        QMutexLocker locker(&own.mutex);
        own.open.append(aborts);
        ++own.count;
    }
    own.pool.start([aborts, &own] {
        for (const Abort& abort : aborts) {
            run(abort);
            QMutexLocker locker(&own.mutex);
            const QString key = AbortRecord::keyOf(abort.record);
            for (int i = 0; i < own.open.size(); ++i) {
                if (AbortRecord::keyOf(own.open.at(i).record) == key) {
                    own.open.removeAt(i);
                    break;
                }
            }
        }
        QMutexLocker locker(&own.mutex);
        if (--own.count == 0)
            own.idle.wakeAll();
    });
}

void OwnAborts::waitForIdle()
{
    Worker& own = worker();
    {
        QMutexLocker locker(&own.mutex);
        while (own.count > 0)
            own.idle.wait(&own.mutex);
    }
    // Its thread ends here too, not at the process's end: what it holds of the TLS library
    // goes while the library still runs (its clean-up at exit may come before this pool's).
    own.pool.waitForDone();
}

bool OwnAborts::busy()
{
    Worker& own = worker();
    QMutexLocker locker(&own.mutex);
    return own.count > 0;
}

bool OwnAborts::waitFor(int timeoutMs)
{
    Worker& own = worker();
    const QDeadlineTimer deadline(timeoutMs);
    QStringList left;
    {
        QMutexLocker locker(&own.mutex);
        while (own.count > 0) {
            if (!own.idle.wait(&own.mutex, deadline))
                break;
        }
        if (own.count == 0)
            return true;
        for (const Abort& abort : qAsConst(own.open))
            left.append(AbortReport::logText(abort.record)
                        + (abort.kept ? QStringLiteral(", kept in %1 for the next start").arg(KeptAborts::filePath())
                                      : QStringLiteral(", not kept: it stays at the storage")));
    }
    NrqDebug("SKV").warning() << "Aborts of unfinished uploads still run after" << timeoutMs
                              << "ms; not aborted yet:" << left;
    return false;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
