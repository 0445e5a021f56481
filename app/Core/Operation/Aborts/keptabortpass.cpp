#include "Core/Operation/Aborts/keptabortpass.h"

#include "Core/Operation/Aborts/abortclaims.h"
#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/Operation/Aborts/abortreport.h"
#include "Core/Operation/Aborts/keptaborts.h"
#include "Core/Operation/Aborts/provideraborts.h"
#include "Core/Operation/operationmanager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

QMutex& passMutex()
{
    static QMutex mutex;
    return mutex;
}

// Passes queued or running, for waitForIdle.
struct Passes
{
    QMutex mutex;
    QWaitCondition idle;
    int count = 0;
};

Passes& passes()
{
    static Passes value;
    return value;
}

} // namespace

void KeptAbortPass::runLater()
{
    {
        QMutexLocker locker(&passes().mutex);
        ++passes().count;
    }
    QThreadPool::globalInstance()->start([] {
        run();
        QMutexLocker locker(&passes().mutex);
        if (--passes().count == 0)
            passes().idle.wakeAll();
    });
}

void KeptAbortPass::run()
{
    QMutexLocker pass(&passMutex());
    const QJsonArray pending = KeptAborts::read();
    AbortClaims& claims = AbortClaims::instance();
    QSet<QString> ended;
    QList<QJsonObject> reports;
    for (const QJsonValue& value : pending) {
        const QJsonObject record = value.toObject();
        const QString key = AbortRecord::keyOf(record);
        // Taken as the attempt begins, not as the file was read: an abort of this run that
        // ended meanwhile is not tried again.
        if (!claims.takeForPass(key))
            continue;
        // Nor one the file no longer holds: a keep given up because its journal write failed
        // leaves the upload to the record that still names it.
        if (!KeptAborts::holds(key)) {
            claims.giveBack(key);
            continue;
        }
        const AbortOutcome outcome = ProviderAborts::attempt(record);
        AbortReport::log(record, outcome, true);
        if (outcome.ended())
            ended.insert(key);
        claims.settle(key, outcome);
        if (AbortReport::isFailure(outcome, true)) {
            reports.append(AbortReport::failure(record, outcome, true));
        } else {
            const QJsonObject last = AbortReport::ending(record, outcome);
            if (!last.isEmpty())
                reports.append(last);
        }
    }
    KeptAborts::forget(ended);
    // Through the manager: they count with this run's other failures (status bar, window title).
    OperationManager::reportEvents(reports);
}

void KeptAbortPass::waitForIdle()
{
    QMutexLocker locker(&passes().mutex);
    while (passes().count > 0)
        passes().idle.wait(&passes().mutex);
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
