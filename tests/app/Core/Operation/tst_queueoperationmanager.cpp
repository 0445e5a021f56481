// The transfer queue with stub operations: the producer's back-pressure at exactly 2000
// ready operations, the start loop's limit of thread count + 1 running operations,
// cancelling rows with and without running operations, the order of the end signals,
// and the rows' totals and speed from the progress records (what passed in each row, so that
// one row's take-back or end takes nothing from another's).

#include "Core/Operation/operation.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Models/queueitem.h"

#include "skoveltest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::Operation;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

// Drives the one shared QueueOperationManager, mostly straight from the test thread, with stub
// operations that only report their start and then wait for end(). A case usually adds a row,
// registers operation ids for it, marks some as running and removes them again; the row goes with
// its last running operation. Sizes and counts come from a replaceable progress source whose
// records name their row by UUID. As all cases use the same queue, cleanup() empties it and
// replaces the source after each of them. The three counters here serve the throttle case, which
// resets them first.
std::atomic<int> g_running{0};
std::atomic<int> g_mostRunning{0};
std::atomic<int> g_started{0};

// Runs until told to end; counts how many stubs run at once.
class StubOperation : public Operation
{
    Q_OBJECT

public:
    StubOperation(const QUuid& globalId, const QUuid& id)
    {
        m_id = id;
        setGlobalId(globalId);
    }
    ~StubOperation() override
    {
        // Only a started stub has raised the counter. Stubs that drain() or a cancel deletes
        // unstarted must not lower it.
        if (m_started)
            --g_running;
    }

public slots:
    bool startOperation() override
    {
        // The queue hears of the start before the flag and the counters change, so a case that
        // sees isStarted() finds the operation already marked as running.
        QueueOperationManager::instance()->setRunning(m_globalId, m_id);
        m_started = true;
        ++g_started;
        const int now = ++g_running;
        int most = g_mostRunning.load();
        // A failed exchange loads the current peak into most, and the loop tests again. With now 5
        // and most 3, if another thread stores 6 first, the exchange fails, most becomes 6 and the
        // loop ends without lowering the peak.
        while (now > most && !g_mostRunning.compare_exchange_weak(most, now)) {
        }
        return true;
    }
    // A public slot, so that a case can invoke it by name with a queued call; it then runs on the
    // thread the stub lives on.
    void end() { onOperationFinished(); }
    bool isStarted() const { return m_started.load(); }

protected slots:
    void onOperationFinished() override { emit finished(m_id); }

private:
    // Atomic because the test thread polls it while the operation thread sets it.
    std::atomic<bool> m_started{false};
};

// The stubs live on the calling thread. Without a second argument they carry a null row id and so
// belong to no row.
QList<Operation*> stubs(int count, const QUuid& globalId = QUuid())
{
    QList<Operation*> list;
    for (int i = 0; i < count; ++i)
        list.append(new StubOperation(globalId, QUuid::createUuid()));
    return list;
}

// Deletes every staged operation (ready and pending).
void drain()
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    // A taken operation belongs to the caller, hence the delete; a null pointer means that nothing
    // is staged any more.
    while (Operation* operation = queue->takeReadyOperation())
        delete operation;
}

// The row's UUID stands in front of the path in "name", and this is what ties a record to its row.
// "size" is the whole item's total and "count" what has been done of it.
QJsonObject record(const QUuid& globalId, const QString& path, double size, double count)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), QStringLiteral("%1 | %2").arg(globalId.toString(), path));
    object.insert(QStringLiteral("size"), size);
    object.insert(QStringLiteral("count"), count);
    object.insert(QStringLiteral("status"), QStringLiteral("upload"));
    return object;
}

} // namespace

// Per measure, the counts of two rows.
using Measures = QList<QPair<double, double>>;
// Needed for addColumn and QFETCH. The alias is needed as well: written out, the type has a comma,
// which the macro would read as a second argument.
Q_DECLARE_METATYPE(Measures)

class QueueOperationManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        drain();
        // Some cases install a source that refers to their own local variables. It has to be
        // replaced before the wait below runs events that could call it.
        QueueOperationManager::instance()->setProgressSource([] { return QJsonArray(); });
        // Rows a case left behind make this wait fail here, instead of disturbing the next case.
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 30000);
    }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void backPressure_data()
    {
        QTest::addColumn<int>("ready");
        QTest::addColumn<bool>("waits");
        QTest::newRow("1999 ready") << 1999 << false;
        QTest::newRow("2000 ready") << 2000 << true;
        // The wait is expected at a count of exactly 2000, not from 2000 upwards, so one operation
        // more lets the producer pass.
        QTest::newRow("2001 ready") << 2001 << false;
    }

    void backPressure()
    {
        QFETCH(int, ready);
        QFETCH(bool, waits);
        QueueOperationManager* queue = QueueOperationManager::instance();
        QList<Operation*> first = stubs(ready);
        queue->addOperations(first);
        // The queue takes the operations over and empties the caller's list. The whole batch goes
        // in at once, even the one with 2001.
        QVERIFY(first.isEmpty());
        QCOMPARE(queue->readyCount(), ready);

        // Runs only while the producer waits; an ended operation lets it go on.
        const auto ranDuringCall = std::make_shared<bool>(false);
        // A case that ends first takes the call with it.
        QObject context;
        // A zero timer fires only when an event loop runs. The flag can thus turn true before
        // addOperations() returns only if that call runs a loop itself, which is how its waiting
        // is seen from here.
        QTimer::singleShot(0, &context, [ranDuringCall, queue] {
            *ranDuringCall = true;
            queue->addOperationToQueue();
        });
        QList<Operation*> more = stubs(1);
        queue->addOperations(more);
        QCOMPARE(*ranDuringCall, waits);
        // In the rows that do not wait, the timer fires here. This shows that the flag was false
        // above because no loop ran, not because the timer was lost.
        QTRY_VERIFY_WITH_TIMEOUT(*ranDuringCall, 60000);
    }

    void batchIntoEmptyReadyListKeepsOrder()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        QList<Operation*> batch = stubs(3);
        // addOperations() empties the batch, so the expected order needs a copy of its own.
        const QList<Operation*> order = batch;
        queue->addOperations(batch);
        for (Operation* expected : order)
            QCOMPARE(queue->takeReadyOperation(), expected);
        // Operations taken from the ready list are no longer the queue's to delete.
        qDeleteAll(order);
    }

    void throttleAtThreadCountPlusOne()
    {
        const int limit = SettingsManager::instance().currentThreadCount();
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        g_running = 0;
        g_mostRunning = 0;
        g_started = 0;
        // Three more than may run at once: with a thread count of 4, five stubs run and three of
        // the eight wait.
        const int count = limit + 4;
        // Shared with the call, which may run after a wait of this case gave up.
        const auto made = std::make_shared<QList<QPointer<StubOperation>>>();
        OperationManager* manager = OperationManager::instance();
        // The stubs are made in a queued call so that they live on the operation thread, where
        // their end() will run too.
        QMetaObject::invokeMethod(
            manager,
            [made, row, count, manager] {
                QList<StubOperation*> list;
                // All ids are registered before the first stub is handed over, so the row still
                // has operations outstanding while the others are on their way.
                for (int i = 0; i < count; ++i) {
                    auto* stub = new StubOperation(row, QUuid::createUuid());
                    QueueOperationManager::instance()->registerOperation(row, stub->id());
                    list.append(stub);
                }
                // The list is complete before any stub can start. The test thread reads it only
                // after it has seen starts in g_started, so the two threads do not use the list at
                // the same time.
                for (StubOperation* stub : list)
                    made->append(stub);
                for (StubOperation* stub : list)
                    manager->enqueueOperation(stub);
            },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), limit + 1, 30000);
        QVERIFY(manager->hasActiveOperations());
        // Each round ends one running stub, which makes room for a waiting one. With a limit of 4,
        // the first three rounds each let one in, and then the running count falls from five to
        // zero.
        for (int ended = 0; ended < count; ++ended) {
            QPointer<StubOperation> stub;
            // The macro evaluates the lambda again until it finds a started stub, because the next
            // one may not have started when the round begins.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const QPointer<StubOperation>& candidate : qAsConst(*made)) {
                        if (candidate && candidate->isStarted()) {
                            stub = candidate;
                            return true;
                        }
                    }
                    return false;
                }(),
                30000);
            // Taken off the list so that a later round does not pick the same stub again.
            made->removeOne(stub);
            QMetaObject::invokeMethod(stub.data(), "end", Qt::QueuedConnection);
            // Nothing in this case deletes the stub, so the null pointer shows that its end led to
            // its deletion, and with that to the drop of g_running.
            QTRY_VERIFY_WITH_TIMEOUT(stub.isNull(), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(queue->items().isEmpty(), 30000);
        QCOMPARE(g_started.load(), count);
        // The wait for limit + 1 starts could pass just before one start too many; the recorded
        // peak would still show it. It also covers the starts that followed each end.
        QCOMPARE(g_mostRunning.load(), limit + 1);
    }

    void cancelWithoutRunningOperations()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        QSignalSpy cancelled(queue, &QueueOperationManager::cancelOperation);
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        QList<Operation*> waiting = stubs(2, row);
        // The ids are registered but never marked as running, so the cancel has nothing to wait
        // for and the row is gone when onRemoveItem() returns.
        for (Operation* operation : waiting)
            queue->registerOperation(row, operation->id());
        queue->onRemoveItem(row);
        QVERIFY(!queue->findItem(row));
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled.first().first().toUuid(), row);
        // The cancel mark outlives the row. It is what lets the queue refuse operations that
        // arrive for the row afterwards.
        QVERIFY(queue->isCancelled(row));
        // Operations of the cancelled row handed over later are deleted unstarted.
        QPointer<Operation> late = waiting.first();
        queue->addOperations(waiting);
        QCOMPARE(queue->readyCount(), 0);
        // The deletion may need the event loop, so it is waited for, while the ready count must be
        // right at once.
        QTRY_VERIFY_WITH_TIMEOUT(late.isNull(), 60000);
    }

    void cancelWithARunningOperation()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        const QUuid runningId = QUuid::createUuid();
        const QUuid waitingId = QUuid::createUuid();
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        queue->registerOperation(row, runningId);
        queue->registerOperation(row, waitingId);
        // This mark makes the difference from the case before: without a running id the row would
        // go inside onRemoveItem().
        queue->setRunning(row, runningId);
        queue->onRemoveItem(row);
        // The row stays until its running operation ends; the waiting one is not waited for.
        QVERIFY(queue->findItem(row));
        queue->removeId(row, runningId);
        QVERIFY(!queue->findItem(row));
        QVERIFY(!queue->isRunning(row));
    }

    void cancelAllCallsBackOnceTheOperationsSawTheirCancel()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        const QUuid id = QUuid::createUuid();
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        queue->registerOperation(row, id);
        queue->setRunning(row, id);

        // Stands for the row's operation: it lives on the operation thread and is deleted
        // there, whatever way the case ends. What it and the calls posted there touch is
        // theirs, so none of them reaches this case's stack.
        auto* watcher = new QObject;
        // With the watcher on another thread, the automatic connection below becomes a queued one,
        // so the cancel is seen only once the operation thread gets to it.
        watcher->moveToThread(OperationManager::threadInstance());
        const auto dropWatcher = qScopeGuard([watcher] { watcher->deleteLater(); });
        const auto seen = std::make_shared<std::atomic<bool>>(false);
        connect(queue, &QueueOperationManager::cancelOperation, watcher, [seen, row](QUuid globalId) {
            if (globalId == row)
                seen->store(true);
        });
        // The operation thread is busy when the cancel is sent: the busy call is posted first
        // and lets go only once the cancel was queued behind it.
        const auto busy = std::make_shared<QSemaphore>();
        // The timeout frees the operation thread after 20 seconds even if no cancel is ever sent,
        // so a failing case cannot block it for good.
        QMetaObject::invokeMethod(
            OperationManager::instance(), [busy] { busy->tryAcquire(1, 20000); }, Qt::QueuedConnection);
        QObject releaser;
        // Connected after the watcher on purpose: Qt calls slots in the order of their connection,
        // so the watcher's call is already queued when the semaphore is released.
        connect(queue, &QueueOperationManager::cancelOperation, &releaser, [busy] { busy->release(); },
                Qt::DirectConnection);

        int calls = 0;
        bool seenAtCall = false;
        OperationManager::cancelAll(30000, [&] {
            ++calls;
            // Read inside the callback, as the point is the order: a callback made right after
            // sending the cancel could still find false here.
            seenAtCall = seen->load();
            // The row's end is only posted, so it happens when events run after the callback. As
            // this case runs none itself, the row can be gone below only if cancelAll() went on
            // processing events.
            QTimer::singleShot(0, [queue, row, id] { queue->removeId(row, id); });
        });
        QCOMPARE(calls, 1);
        QVERIFY(seenAtCall);
        QVERIFY(!queue->findItem(row));
    }

    void cancelOfAnUnknownRowDoesNothing()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        QSignalSpy cancelled(queue, &QueueOperationManager::cancelOperation);
        const QUuid unknown = QUuid::createUuid();
        queue->onRemoveItem(unknown);
        QCOMPARE(cancelled.size(), 0);
        QVERIFY(!queue->isCancelled(unknown));
    }

    void lastRowEndsWithSignalsInOrder()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        QStringList order;
        // Declared after the list its lambdas write to, so it is destroyed first and takes the
        // connections with it.
        QObject context;
        connect(queue, &QueueOperationManager::empty, &context, [&] { order << "empty"; });
        connect(queue, &QueueOperationManager::complete, &context, [&] { order << "complete"; });
        connect(queue, &QueueOperationManager::updateModel, &context, [&] { order << "updateModel"; });
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        queue->addItem(QStringLiteral("/a"), first, 0, 1, false);
        queue->addItem(QStringLiteral("/b"), second, 0, 1, false);
        QVERIFY(queue->hasActiveItems());
        // Signals sent while the rows were being added are dropped; only those of finishItem() are
        // compared.
        order.clear();
        queue->finishItem(first);
        QCOMPARE(order, QStringList{"updateModel"});
        order.clear();
        queue->finishItem(second);
        QCOMPARE(order, (QStringList{"empty", "complete", "updateModel"}));
        QVERIFY(!queue->hasActiveItems());
    }

    void operationEndingWithNothingPendingEmitsEmpty()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        QSignalSpy empty(queue, &QueueOperationManager::empty);
        QSignalSpy add(queue, &QueueOperationManager::add);
        // The stub was neither queued nor started, and its own destructor emits nothing, so the
        // signal comes from the end of the base operation alone. "add" stays silent because no
        // operation is pending.
        delete new StubOperation(QUuid(), QUuid::createUuid());
        QCOMPARE(empty.size(), 1);
        QCOMPARE(add.size(), 0);
    }

    void totalsAndSpeed()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        QJsonArray table{record(row, QStringLiteral("/a"), 1500, 300), record(row, QStringLiteral("/b"), 1500, 500),
                         record(other, QStringLiteral("/c"), 7000, 7000)};
        queue->setProgressSource([&table] {
            // The table hands ended transfers out once; the queue keeps them for the row.
            const QJsonArray snapshot = table;
            table = QJsonArray();
            return snapshot;
        });
        // Without a row the records count for nothing, yet they must not be lost: the table is not
        // refilled before the check for 1500 and 800 below.
        queue->updateTotals();
        QCOMPARE(queue->progress(), qMakePair(0.0, 0.0));

        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        const QUuid id = QUuid::createUuid();
        queue->registerOperation(row, id);
        queue->setRunning(row, id);
        // The 7000 of the other UUID stay out, since no row with that id was ever added.
        queue->updateTotals();
        // Total: the item's, which both transfers carry (not their sum); done: 300 + 500.
        QCOMPARE(queue->progress(), qMakePair(1500.0, 800.0));
        queue->updateSpeed();
        QCOMPARE(queue->speed(), 800.0);
        // The table is empty by now, so the unchanged 800 comes from the records the queue kept.
        // Nothing was added since the last measure, so the speed falls to 0.
        queue->updateTotals();
        queue->updateSpeed();
        QCOMPARE(queue->progress(), qMakePair(1500.0, 800.0));
        QCOMPARE(queue->speed(), 0.0);
        // The new record replaces the kept one for /a, while /b keeps its 500: 450 + 500 is 950,
        // and 950 - 800 gives the speed of 150.
        table = QJsonArray{record(row, QStringLiteral("/a"), 1500, 450)};
        queue->updateTotals();
        queue->updateSpeed();
        QCOMPARE(queue->progress(), qMakePair(1500.0, 950.0));
        QCOMPARE(queue->speed(), 150.0);

        queue->removeId(row, id);
        QVERIFY(!queue->findItem(row));
        QVERIFY(queue->progressRecords().isEmpty());
    }

    // The speed is what passed in the rows that ran at both measures: one row's take-back
    // (its count falls) or its end takes nothing from what the others moved.
    void speedCountsTheBytesThatPassed_data()
    {
        // Per measure, the counts of rows a and b; a negative one: the row has ended.
        QTest::addColumn<Measures>("measures");
        QTest::addColumn<double>("speed");
        QTest::newRow("a take-back shows no speed") << Measures{{500, 0}, {100, 0}} << 0.0;
        // Row a falls by 400 and counts as 0, row b adds 300. A difference of the sums, 400
        // against 500, would hide what b moved.
        QTest::newRow("a take-back leaves the other row's bytes") << Measures{{500, 0}, {100, 300}} << 300.0;
        QTest::newRow("an ended row leaves the other row's bytes") << Measures{{500, 200}, {-1, 350}} << 150.0;
        // The last measure compares with the one just before it, 300 against 0, not with the
        // earlier high of 500.
        QTest::newRow("bytes sent again after a take-back") << Measures{{500, 0}, {0, 0}, {300, 0}} << 300.0;
    }

    void speedCountsTheBytesThatPassed()
    {
        QFETCH(Measures, measures);
        QFETCH(double, speed);
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        const QUuid aId = QUuid::createUuid();
        const QUuid bId = QUuid::createUuid();
        const auto counts = std::make_shared<QPair<double, double>>();
        // The source reads the shared pair at each call, so the loop below changes the records by
        // assigning to it. It goes on naming row a after that row has ended, and the queue has to
        // leave this record out.
        queue->setProgressSource([a, b, counts] {
            return QJsonArray{record(a, QStringLiteral("/a"), 1000, qMax(counts->first, 0.0)),
                              record(b, QStringLiteral("/b"), 1000, counts->second)};
        });
        for (const auto& row : {qMakePair(a, aId), qMakePair(b, bId)}) {
            queue->addItem(row.first == a ? QStringLiteral("/a") : QStringLiteral("/b"), row.first, 1000, 1, false);
            queue->registerOperation(row.first, row.second);
            queue->setRunning(row.first, row.second);
        }
        bool aEnded = false;
        // The rows go however the case ends.
        const auto remove = qScopeGuard([&] {
            // A measure with a negative count has already ended row a, and its id must not be
            // removed a second time.
            if (!aEnded)
                queue->removeId(a, aId);
            queue->removeId(b, bId);
        });
        for (const auto& measure : qAsConst(measures)) {
            *counts = measure;
            if (measure.first < 0 && !aEnded) {
                // The row ends before the totals are taken, so it is present in the earlier
                // measure and missing from this one.
                queue->removeId(a, aId);
                aEnded = true;
            }
            queue->updateTotals();
            queue->updateSpeed();
        }
        QCOMPARE(queue->speed(), speed);
    }

    void totalsLeaveTheQueueFreeWhileTheyMeasure()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid kept = QUuid::createUuid();
        const QUuid finished = QUuid::createUuid();
        // The source's own: it runs on the pool and stays with the queue after the case.
        struct Measuring
        {
            QSemaphore entered;
            QSemaphore release;
            std::atomic<bool> first{true};
        };
        const auto measuring = std::make_shared<Measuring>();
        queue->setProgressSource([measuring, kept, finished] {
            // exchange() returns the old value, so only the first read stops here; the later
            // updateTotals() passes straight through.
            if (measuring->first.exchange(false)) {
                measuring->entered.release();
                measuring->release.tryAcquire(1, 20000);
            }
            return QJsonArray{record(kept, QStringLiteral("/k"), 100, 40), record(finished, QStringLiteral("/f"), 50, 50)};
        });
        const QUuid keptId = QUuid::createUuid();
        const QUuid finishedId = QUuid::createUuid();
        queue->addItem(QStringLiteral("/k"), kept, 0, 1, false);
        queue->addItem(QStringLiteral("/f"), finished, 0, 1, false);
        for (const auto& pair : {qMakePair(kept, keptId), qMakePair(finished, finishedId)}) {
            queue->registerOperation(pair.first, pair.second);
            queue->setRunning(pair.first, pair.second);
        }

        // If a check below fails while the source is held, the pool's destructor waits for the
        // task; the 20 second timeout in the source keeps that wait short.
        QThreadPool pool;
        QFuture<void> totals = QtConcurrent::run(&pool, [queue] { queue->updateTotals(); });
        // From here on the other thread is known to be inside the source, in the middle of its
        // totals.
        QVERIFY(measuring->entered.tryAcquire(1, 20000));
        // While the totals read the table, the GUI thread works the queue and deletes a row.
        QVERIFY(queue->isRunning(kept));
        QCOMPARE(queue->items().size(), 2);
        queue->removeId(finished, finishedId);
        // Deletes the row object now instead of at the next turn of the event loop, so the running
        // totals cannot depend on its still being alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!queue->findItem(finished));
        measuring->release.release();
        totals.waitForFinished();
        // The rows were taken as they were when the totals began.
        QCOMPARE(queue->progress(), qMakePair(150.0, 90.0));
        // Only the kept row remains, so 150 and 90 become 100 and 40, although the source still
        // hands out the ended row's record.
        queue->updateTotals();
        QCOMPARE(queue->progress(), qMakePair(100.0, 40.0));
        queue->removeId(kept, keptId);
    }

    void rowQueriesShareASnapshot_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("snapshots");
        // Ten rounds with two queries each: every query takes its own snapshot at interval 0,
        // which makes 20. With the long interval the first one serves them all.
        QTest::newRow("always a new one") << 0 << 20;
        QTest::newRow("one for a painted queue") << 3600000 << 1;
    }

    void rowQueriesShareASnapshot()
    {
        QFETCH(int, interval);
        QFETCH(int, snapshots);
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        int taken = 0;
        queue->setRowSnapshotInterval(interval);
        // The interval belongs to the shared queue, so the guard sets it back even when a check
        // fails.
        const auto restore = qScopeGuard([queue] { queue->setRowSnapshotInterval(100); });
        queue->setProgressSource([row, &taken] {
            ++taken;
            return QJsonArray{record(row, QStringLiteral("/a"), 100, 40)};
        });
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        const QUuid id = QUuid::createUuid();
        queue->registerOperation(row, id);
        queue->setRunning(row, id);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(queue->findItem(row)->processedSize(), quint64(40));
            QCOMPARE(queue->findItem(row)->size(), quint64(100));
        }
        QCOMPARE(taken, snapshots);
        // A new source is always read anew.
        queue->setProgressSource([row] { return QJsonArray{record(row, QStringLiteral("/a"), 100, 70)}; });
        // The old snapshot would still answer 40 under the long interval; 70 shows that setting a
        // source discards it.
        QCOMPARE(queue->findItem(row)->processedSize(), quint64(70));
        queue->removeId(row, id);
    }

    void rowWithoutRunningOperationCountsNothing()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        queue->setProgressSource([row] { return QJsonArray{record(row, QStringLiteral("/a"), 100, 100)}; });
        // The row has a size of 42 of its own and a record that says 100 of 100, but with no
        // operation marked as running neither of them shows: both values are 0.
        queue->addItem(QStringLiteral("/row"), row, 42, 1, false);
        auto* item = queue->findItem(row);
        QVERIFY(item);
        QCOMPARE(item->processedSize(), quint64(0));
        QCOMPARE(item->size(), quint64(0));
        // No operation belongs to this row whose end could remove it, so it is finished by hand;
        // otherwise the wait in cleanup() would time out.
        queue->finishItem(row);
    }
};

SKOVEL_TEST_MAIN(QueueOperationManagerTest)
#include "tst_queueoperationmanager.moc"
