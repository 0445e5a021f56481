/*
 * Moves transfer operations from a pending list to a ready list and keeps the books that decide
 * when a row of the queue is finished. A row is added first, its operations are registered under
 * the row's global id, and the staged operations are then taken one by one; each end removes an
 * id, and the row goes when no open id is left. State changes happen under m_mutex, while the
 * signals they cause are collected in an Emits list and run after the lock is released. Byte
 * counts live under a second lock, m_progressMutex, and the two locks are taken one after the
 * other, never nested.
 */
#include "Core/Operation/queueoperationmanager.h"

#include "Core/Operation/nestedwait.h"
#include "Core/Operation/operation.h"
#include "Core/eventmanager.h"
#include "Foundation/Progress/progress.h"

#include <QEventLoop>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

using Models::QueueModel;

namespace {

constexpr int ReadyLimit = 2000;

template<typename Sets>
bool containsPair(const Sets& sets, const QUuid& key, const QUuid& value)
{
    const auto found = sets.constFind(key);
    return found != sets.constEnd() && found->contains(value);
}

// Removes the pair; true when it was there.
template<typename Sets>
bool removePair(Sets& sets, const QUuid& key, const QUuid& value)
{
    const auto found = sets.find(key);
    // A pair that is not there changes nothing and gives false, so a caller that lowers a counter
    // on true cannot lower it twice for one id.
    if (found == sets.end() || !found->remove(value))
        return false;
    // No empty set stays behind, because callers read contains(globalId) on the map as "this row
    // still has such operations"; a leftover empty set would keep a row from finishing.
    if (found->isEmpty())
        sets.erase(found);
    return true;
}

QJsonArray progressTable()
{
    QJsonArray records;
    QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
    if (progress) {
        // The two sums are needed for the call only; the rows are measured from the records.
        quint64 download = 0;
        quint64 upload = 0;
        progress->progress(records, download, upload);
    }
    return records;
}

} // namespace

// Built at the first call, so the queue object belongs to the thread that makes that call, and its
// queued slots run there.
QueueOperationManager* QueueOperationManager::instance()
{
    static QueueOperationManager queue;
    return &queue;
}

QueueOperationManager::QueueOperationManager()
    : m_progressSource(progressTable)
{
}

// Runs the collected signals in the order they were added. Call it only after m_mutex is released:
// the mutex is not recursive, so a directly connected slot that asks the queue for anything would
// block on it forever.
void QueueOperationManager::emitAll(const Emits& emits)
{
    for (const std::function<void()>& signal : emits)
        signal();
}

void QueueOperationManager::addOperations(QList<Operation*>& operations)
{
    // The loop goes over a copy because operations of cancelled rows are taken out of the caller's
    // list on the way.
    const QList<Operation*> walk = operations;
    for (Operation* operation : walk) {
        const QUuid globalId = operation->globalId();
        const QUuid id = operation->id();
        Emits emits;
        {
            QMutexLocker locker(&m_mutex);
            if (m_cancelledIds.contains(globalId)) {
                // The dropped operation will never report an end, so its id is closed here; if it
                // was the last open one, nothing else would finish the row.
                removePair(m_openIds, globalId, id);
                if (m_rowIds.contains(globalId) && !m_openIds.contains(globalId))
                    finishItemLocked(globalId, emits);
                operations.removeOne(operation);
                operation->deleteLater();
            } else if (m_rowIds.contains(globalId)) {
                ++m_rowIds[globalId];
            }
        }
        emitAll(emits);
    }
    bool readyEmpty = false;
    {
        QMutexLocker locker(&m_mutex);
        readyEmpty = m_ready.isEmpty();
    }
    // With nothing ready, the new operations go straight through to the ready list, or the start
    // loop would find none. Otherwise they wait as pending, and addOperationToQueue moves one over
    // for each operation that ends.
    if (readyEmpty)
        appendReady(operations);
    else
        appendPending(operations);
}

void QueueOperationManager::appendPending(QList<Operation*>& operations)
{
    for (Operation* operation : qAsConst(operations)) {
        bool full = false;
        {
            // The lock is held for the size check only. addOperationToQueue needs the same lock to
            // send the signal that ends the wait below, so waiting with it held would never end.
            QMutexLocker locker(&m_mutex);
            full = m_ready.size() == ReadyLimit;
        }
        if (full) {
            QEventLoop loop;
            // Queued, so that a signal sent before the loop runs is kept as an event for it; a
            // direct quit() on a loop not yet running would be lost. Either signal ends the wait.
            connect(this, &QueueOperationManager::add, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(this, &QueueOperationManager::empty, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            execNested(loop);
        }
        QMutexLocker locker(&m_mutex);
        m_pending.append(operation);
    }
    // The pointers are the queue's now; the caller's list is emptied so that no operation is
    // handed over twice.
    operations.clear();
}

// Goes through the pending list to keep the order: with A still pending, adding B and C makes A,
// B, C ready.
void QueueOperationManager::appendReady(QList<Operation*>& operations)
{
    appendPending(operations);
    QMutexLocker locker(&m_mutex);
    m_ready.append(m_pending);
    m_pending.clear();
}

Operation* QueueOperationManager::takeReadyOperation()
{
    QMutexLocker locker(&m_mutex);
    return m_ready.isEmpty() ? nullptr : m_ready.takeFirst();
}

int QueueOperationManager::readyCount()
{
    QMutexLocker locker(&m_mutex);
    return m_ready.size();
}

bool QueueOperationManager::isCancelled(const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    return m_cancelledIds.contains(globalId);
}

int QueueOperationManager::runningCount()
{
    QMutexLocker locker(&m_mutex);
    return m_runningCount;
}

void QueueOperationManager::addOperationToQueue()
{
    Emits emits;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_pending.isEmpty()) {
            m_ready.append(m_pending.takeFirst());
            emits.append([this] { emit add(); });
        } else {
            // Says that nothing was pending; the ready list may still hold operations. It is sent
            // so that a wait in appendPending ends in this case too.
            emits.append([this] { emit empty(); });
        }
    }
    emitAll(emits);
}

void QueueOperationManager::removeIdLocked(const QUuid& globalId, const QUuid& id, Emits& emits)
{
    // The id must be among the closing ids before finishItemLocked runs below, since that takes
    // the whole set and reports each id in it as finished to the progress reporter.
    if (removePair(m_openIds, globalId, id))
        m_closingIds[globalId].insert(id);
    if (removePair(m_runningIds, globalId, id))
        --m_runningCount;
    if (m_rowIds.contains(globalId) && !m_openIds.contains(globalId))
        finishItemLocked(globalId, emits);
}

void QueueOperationManager::removeId(QUuid globalId, QUuid id)
{
    Emits emits;
    {
        QMutexLocker locker(&m_mutex);
        removeIdLocked(globalId, id, emits);
    }
    emitAll(emits);
}

void QueueOperationManager::finishItem(const QUuid& globalId)
{
    Emits emits;
    {
        QMutexLocker locker(&m_mutex);
        finishItemLocked(globalId, emits);
    }
    emitAll(emits);
}

void QueueOperationManager::finishItemLocked(const QUuid& globalId, Emits& emits)
{
    // Removes every path stored under this id, not just one.
    m_downloadPaths.remove(globalId);
    const auto row = m_rowIds.find(globalId);
    if (row != m_rowIds.end() && --row.value() <= 0)
        m_rowIds.erase(row);
    // Runs from the end because takeAt shifts the later rows down; going upwards would skip the
    // row after each one removed. deleteLater is used since items() and findItem() have given out
    // plain pointers to these rows.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i)->globalId() == globalId)
            m_items.takeAt(i)->deleteLater();
    }
    // A row of many files ends as many transfers: their ends go out after the lock is
    // left, or the GUI thread, asking for the rows meanwhile, would wait for all of them.
    const QSet<QUuid> progressIds = m_closingIds.take(globalId);
    // The set has left m_closingIds already, so the lambda carries its own copy for the time after
    // the lock.
    if (!progressIds.isEmpty()) {
        emits.append([this, progressIds] {
            for (const QUuid& progressId : progressIds)
                m_progressReporter.finished(progressId);
        });
    }
    if (!m_rowIds.contains(globalId)) {
        // The row is gone for good: its kept progress records go with it.
        m_finishedRows.append(globalId);
    }
    // The last row is gone: empty() also releases a staging wait, and complete() follows it. Both
    // come before the updateModel() added below.
    if (m_items.isEmpty()) {
        emits.append([this] { emit empty(); });
        emits.append([this] { emit complete(); });
        m_activeItems = false;
    }
    emits.append([this] { emit updateModel(); });
}

void QueueOperationManager::onRemoveItem(QUuid globalId)
{
    Emits emits;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_rowIds.contains(globalId))
            return;
        // The id stays listed after the row is gone, so addOperations also drops operations of
        // this row that are handed over later.
        m_cancelledIds.append(globalId);
        for (QueueModel::Item* item : qAsConst(m_items)) {
            if (item->globalId() == globalId)
                item->setCancelled(true);
        }
        // Operations that have not started no longer hold the row; only the running ones do. With
        // A, B and C open and A running, just A stays open, and removeId for A finishes the row.
        // With nothing running, no end would come, so the row is finished at once.
        if (m_openIds.contains(globalId) && m_runningIds.contains(globalId)) {
            const QSet<QUuid> running = m_runningIds.value(globalId);
            m_openIds[globalId] = running;
            m_closingIds[globalId].unite(running);
        } else {
            finishItemLocked(globalId, emits);
        }
        // Added last, so listeners hear of the cancel when the queue's own state is already up to
        // date.
        emits.append([this, globalId] { emit cancelOperation(globalId); });
    }
    emitAll(emits);
}

// Must come before the row's operations end: removeId finishes only rows whose id is known in
// m_rowIds. The row object is made and filled under the lock, so no other caller sees it half set
// up.
void QueueOperationManager::addItem(const QString& path, const QUuid& globalId, quint64 size, int kind, bool move)
{
    {
        QMutexLocker locker(&m_mutex);
        ++m_rowIds[globalId];
        auto* item = new QueueModel::Item(path, globalId, size, kind);
        item->setMove(move);
        m_items.append(item);
        m_activeItems = true;
    }
    emit updateModel();
}

// Register all operations of a row before the first of them can end. If A is registered and ends
// before B is registered, the row has no open id for a moment and is finished too early.
void QueueOperationManager::registerOperation(const QUuid& globalId, const QUuid& operationId)
{
    QMutexLocker locker(&m_mutex);
    m_openIds[globalId].insert(operationId);
}

// Unlike removeId, this leaves the running set and its count alone and does not mark the id as
// closing, so no progress end is reported for it.
void QueueOperationManager::unregisterOperation(const QUuid& globalId, const QUuid& operationId)
{
    Emits emits;
    {
        QMutexLocker locker(&m_mutex);
        removePair(m_openIds, globalId, operationId);
        if (m_rowIds.contains(globalId) && !m_openIds.contains(globalId))
            finishItemLocked(globalId, emits);
    }
    emitAll(emits);
}

void QueueOperationManager::setRunning(const QUuid& globalId, const QUuid& operationId)
{
    QMutexLocker locker(&m_mutex);
    QSet<QUuid>& running = m_runningIds[globalId];
    // A second report of the same operation must not count again: m_runningCount has to equal the
    // number of pairs in m_runningIds, because removeIdLocked takes off one per pair.
    if (!running.contains(operationId)) {
        running.insert(operationId);
        ++m_runningCount;
    }
}

// Ties a progress record kept under an id of its own to the row, so that it is reported as
// finished together with the row. The progress id comes first here, while registerOperation takes
// the global id first; both are QUuid, so the compiler will not notice a swap.
void QueueOperationManager::addProgressId(const QUuid& progressId, const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    m_closingIds[globalId].insert(progressId);
}

bool QueueOperationManager::isRunning(const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    return m_runningIds.contains(globalId);
}

// True for exactly one running operation; an unknown row gives 0 and so false. Ask before
// removeId, which takes the asking operation out of the set. Open operations that have not started
// are not considered.
bool QueueOperationManager::isLastRunning(const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    return m_runningIds.value(globalId).size() == 1;
}

// The pointer outlives the lock, but the row stays the queue's and is deleted through deleteLater
// once it finishes, so do not store it.
QueueModel::Item* QueueOperationManager::findItem(const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    for (QueueModel::Item* item : qAsConst(m_items)) {
        if (item->globalId() == globalId)
            return item;
    }
    return nullptr;
}

QVector<QueueModel::Item*> QueueOperationManager::items()
{
    QMutexLocker locker(&m_mutex);
    return m_items;
}

QVector<QueueModel::Item*> QueueOperationManager::interruptedItems()
{
    QMutexLocker locker(&m_mutex);
    return m_interruptedItems;
}

bool QueueOperationManager::hasActiveItems()
{
    QMutexLocker locker(&m_mutex);
    return m_activeItems;
}

void QueueOperationManager::setDownloadPath(const QString& path, const QUuid& globalId)
{
    QMutexLocker locker(&m_mutex);
    // Adds to the paths already stored under this id; a second call does not replace the first
    // path.
    m_downloadPaths.insert(globalId, path);
}

QMultiMap<QUuid, QString> QueueOperationManager::downloadPaths()
{
    QMutexLocker locker(&m_mutex);
    return m_downloadPaths;
}

// The row stays out of m_items and m_rowIds, so onRemoveItem ignores it until continueInterrupted
// makes it active. No signal is sent, so the caller has to refresh the view.
void QueueOperationManager::addInterruptedItem(const QString& path, const QUuid& globalId, quint64 size, int kind,
                                               const QJsonArray& records)
{
    QMutexLocker locker(&m_mutex);
    auto* item = new QueueModel::Item(path, globalId, size, kind);
    item->setInterrupted(true);
    item->setUploadInfo(records);
    m_interruptedItems.append(item);
}

// Takes the row off the interrupted list first, then asks the journal without holding the lock.
// What comes back decides: records make the row active, only dropped records delete it, and
// neither puts it back on offer.
void QueueOperationManager::continueInterrupted(const QUuid& globalId)
{
    QueueModel::Item* found = nullptr;
    int at = 0;
    {
        QMutexLocker locker(&m_mutex);
        for (; at < m_interruptedItems.size(); ++at) {
            if (m_interruptedItems.at(at)->globalId() == globalId) {
                found = m_interruptedItems.takeAt(at);
                break;
            }
        }
    }
    if (!found)
        return;
    // Kept on disk until the operation thread makes the operation that takes them over:
    // a close or a kill before that leaves them for the next start.
    QJsonArray gone;
    const QJsonArray records = EventManager::instance().handOverResumeData(found->uploadInfo(), &gone);
    // Their resume data left the journal meanwhile; each says why.
    if (!gone.isEmpty())
        emit interruptedUploadsGone(gone);
    if (records.isEmpty() && !gone.isEmpty()) {
        // Nothing is left to continue.
        found->deleteLater();
        emit updateModel();
        return;
    }
    if (records.isEmpty()) {
        // Still in the journal: the row stays offered.
        QMutexLocker locker(&m_mutex);
        // The list may have become shorter while the lock was released: a row taken from index 3
        // goes in at 2 when only two rows are left.
        m_interruptedItems.insert(qMin(at, m_interruptedItems.size()), found);
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        found->setInterrupted(false);
        found->setCancelled(false);
        // The row must be known before continueUpload() goes out, because the operations made in
        // answer are counted and finished only for ids in m_rowIds.
        ++m_rowIds[globalId];
        m_items.append(found);
        m_activeItems = true;
    }
    emit continueUpload(records);
    emit updateModel();
}

void QueueOperationManager::removeInterruptedItem(const QUuid& globalId)
{
    {
        // The lock ends with this block, so the journal is called without it and other threads can
        // use the queue meanwhile.
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < m_interruptedItems.size(); ++i) {
            if (m_interruptedItems.at(i)->globalId() == globalId) {
                m_interruptedItems.takeAt(i)->deleteLater();
                break;
            }
        }
    }
    // Not continued: the provider's unfinished upload is aborted.
    EventManager::instance().abandonResumeData(globalId);
    emit updateModel();
}

// Only empties the list: unlike removeInterruptedItem, it leaves the resume data in the journal
// alone and sends no signal.
void QueueOperationManager::clearInterruptedItems()
{
    QMutexLocker locker(&m_mutex);
    // Nothing else holds these rows; a model still showing one guards its pointer.
    for (QueueModel::Item* item : qAsConst(m_interruptedItems))
        item->deleteLater();
    m_interruptedItems.clear();
}

// Works in three steps: copy the rows under m_mutex, measure them under m_progressMutex, then
// store the sums under m_mutex again. A slow snapshot therefore does not block callers that only
// need the queue's lock.
void QueueOperationManager::updateTotals()
{
    struct Row
    {
        QUuid id;
        quint64 size;
        bool running;
    };
    QVector<Row> rows;
    QSet<QUuid> ids;
    QList<QUuid> finished;
    {
        QMutexLocker locker(&m_mutex);
        rows.reserve(m_items.size());
        for (QueueModel::Item* item : qAsConst(m_items)) {
            const QUuid& id = item->globalId();
            rows.append(Row{id, item->storedSize(), m_runningIds.contains(id)});
        }
        ids = rowIdsLocked();
        finished = takeFinishedLocked();
    }
    // From here on no row object is touched: the GUI thread may delete finished ones.
    double total = 0;
    double done = 0;
    QHash<QUuid, double> rowDone;
    const bool anyRunning = std::any_of(rows.cbegin(), rows.cend(), [](const Row& row) { return row.running; });
    {
        QMutexLocker locker(&m_progressMutex);
        // Without a running row there is nothing to count, and the table's ended transfers
        // stay in it for the rows that will count them.
        refreshProgressLocked(ids, finished, anyRunning);
        for (const Row& row : qAsConst(rows)) {
            if (!row.running)
                continue;
            const Models::QueueProgress::Bytes bytes = m_progress.bytes(row.id);
            // A row without a progress record yet counts with its stored size, so the total does
            // not leave it out.
            total += static_cast<double>(bytes.found ? bytes.total : row.size);
            done += static_cast<double>(bytes.done);
            rowDone.insert(row.id, static_cast<double>(bytes.done));
        }
    }
    QMutexLocker locker(&m_mutex);
    m_total = total;
    m_done = done;
    // Only growth counts. A row going from 100 to 150 adds 50, one falling from 80 to 60 adds 0,
    // and one seen for the first time at 30 adds 30.
    for (auto it = rowDone.cbegin(); it != rowDone.cend(); ++it)
        m_passed += std::max(0.0, it.value() - m_rowDone.value(it.key(), 0.0));
    m_rowDone = rowDone;
}

QPair<double, double> QueueOperationManager::progress()
{
    QMutexLocker locker(&m_mutex);
    return qMakePair(m_total, m_done);
}

void QueueOperationManager::updateSpeed()
{
    {
        QMutexLocker locker(&m_mutex);
        // The speed is the bytes passed since the last call, not divided by time, so it is bytes
        // per second only when called once a second. Without an updateTotals in between it is 0.
        m_speed = m_passed;
        m_passed = 0;
    }
    emit speedReady();
}

double QueueOperationManager::speed()
{
    QMutexLocker locker(&m_mutex);
    return m_speed;
}

QSet<QUuid> QueueOperationManager::rowIdsLocked()
{
    QSet<QUuid> ids;
    ids.reserve(m_rowIds.size());
    for (auto it = m_rowIds.cbegin(); it != m_rowIds.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

// Empties the list, so the caller must pass the result on to refreshProgressLocked or those
// records are never dropped. An id left out because its row is queued again is listed anew when
// that row finishes.
QList<QUuid> QueueOperationManager::takeFinishedLocked()
{
    QList<QUuid> finished;
    // A row queued again under its id keeps its records.
    for (const QUuid& id : qAsConst(m_finishedRows)) {
        if (!m_rowIds.contains(id))
            finished.append(id);
    }
    m_finishedRows.clear();
    return finished;
}

void QueueOperationManager::refreshProgressLocked(const QSet<QUuid>& rows, const QList<QUuid>& finished,
                                                  bool snapshot)
{
    // Done even without a snapshot, since the ids have left m_finishedRows and will not be offered
    // again.
    for (const QUuid& id : finished)
        m_progress.forget(id);
    // Only records of rows are kept; the others are not the queue's to count.
    if (snapshot && m_progressSource) {
        m_progress.merge(m_progressSource(), rows);
        m_snapshotAge.start();
    }
}

// Reads both under one lock, so no id is in both and a merge cannot bring back a record just
// forgotten. It must return before m_progressMutex is taken.
void QueueOperationManager::takeRowKeys(QSet<QUuid>& rows, QList<QUuid>& finished)
{
    QMutexLocker locker(&m_mutex);
    rows = rowIdsLocked();
    finished = takeFinishedLocked();
}

QJsonArray QueueOperationManager::progressRecords()
{
    QSet<QUuid> rows;
    QList<QUuid> finished;
    takeRowKeys(rows, finished);
    QMutexLocker locker(&m_progressMutex);
    refreshProgressLocked(rows, finished);
    return m_progress.records();
}

Models::QueueProgress::Bytes QueueOperationManager::rowProgress(const QUuid& globalId)
{
    QSet<QUuid> rows;
    QList<QUuid> finished;
    takeRowKeys(rows, finished);
    QMutexLocker locker(&m_progressMutex);
    // A snapshot taken for any caller counts: at 100 ms, thirty rows asked for within 20 ms share
    // one. The age is invalid before the first snapshot and after the source was replaced, which
    // forces a new one.
    const bool stale = !m_snapshotAge.isValid() || m_snapshotAge.elapsed() >= m_rowSnapshotIntervalMs;
    refreshProgressLocked(rows, finished, stale);
    return m_progress.bytes(globalId);
}

void QueueOperationManager::setRowSnapshotInterval(int milliseconds)
{
    QMutexLocker locker(&m_progressMutex);
    // Negative values become 0, and as the elapsed time is always at least 0, every rowProgress
    // call then takes a snapshot.
    m_rowSnapshotIntervalMs = qMax(0, milliseconds);
}

void QueueOperationManager::setProgressSource(ProgressSource source)
{
    QMutexLocker locker(&m_progressMutex);
    m_progressSource = std::move(source);
    // Records of the former source must not mix with those of the new one. An empty source is
    // allowed: refreshProgressLocked then skips the snapshot.
    m_progress.clear();
    m_snapshotAge.invalidate();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
