#pragma once

#include "Foundation/Progress/progressreporter.h"
#include "Models/queuemodel.h"
#include "Models/queueprogress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QSet>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

class Operation;

/// The process-wide transfer queue: stages the operations the operation manager makes
/// (pending, then ready for its start loop, at most 2000 ready), keeps one row per
/// selected item with its open and running operations, finishes a row when its last
/// operation has ended, cancels rows, keeps the rows of interrupted uploads, and adds up
/// the rows' totals and the transfer speed. Every public call takes the one lock; no
/// signal is emitted while it is held.
class QueueOperationManager : public QObject
{
    Q_OBJECT

public:
    /// The progress records ("name", "size", "count", "status") the rows are measured by.
    using ProgressSource = std::function<QJsonArray()>;

    static QueueOperationManager* instance();

    // Staging, on the operation manager's thread.
    /// Takes the operations over (the list is empty on return); waits while the ready
    /// list holds exactly 2000 operations.
    void addOperations(QList<Operation*>& operations);
    /// The first ready operation, taken off the list; null when none is ready.
    Operation* takeReadyOperation();
    int readyCount();
    bool isCancelled(const QUuid& globalId);
    int runningCount();

    // Rows and their operations.
    void addItem(const QString& path, const QUuid& globalId, quint64 size, int kind, bool move);
    void registerOperation(const QUuid& globalId, const QUuid& operationId);
    void unregisterOperation(const QUuid& globalId, const QUuid& operationId);
    void setRunning(const QUuid& globalId, const QUuid& operationId);
    /// Finishes the row of an item that produced no operation.
    void finishItem(const QUuid& globalId);
    void addProgressId(const QUuid& progressId, const QUuid& globalId);
    bool isRunning(const QUuid& globalId);
    bool isLastRunning(const QUuid& globalId);
    Models::QueueModel::Item* findItem(const QUuid& globalId);
    QVector<Models::QueueModel::Item*> items();
    QVector<Models::QueueModel::Item*> interruptedItems();
    bool hasActiveItems();
    void setDownloadPath(const QString& path, const QUuid& globalId);
    QMultiMap<QUuid, QString> downloadPaths();

    // Interrupted uploads.
    void addInterruptedItem(const QString& path, const QUuid& globalId, quint64 size, int kind,
                            const QJsonArray& records);
    void continueInterrupted(const QUuid& globalId);
    void removeInterruptedItem(const QUuid& globalId);
    void clearInterruptedItems();

    // Totals and speed, once a second.
    /// Sums the active rows' totals and bytes done from one snapshot of the progress table;
    /// the rows are copied under the lock and measured after it is released.
    void updateTotals();
    /// (total, done) of the last updateTotals.
    QPair<double, double> progress();
    void updateSpeed();
    double speed();

    /// The records that belong to rows: what the progress table reported, each record kept
    /// with its last values until its row finishes (the table drops ended transfers).
    QJsonArray progressRecords();
    /// The row's bytes from a fresh snapshot of the progress table, on the calling thread.
    Models::QueueProgress::Bytes rowProgress(const QUuid& globalId);
    /// Replaces the progress table as the source of records (tests).
    void setProgressSource(ProgressSource source);
    /// How old the kept records may be when a row asks for its bytes: a painted queue asks
    /// for every visible row, and each snapshot reads the whole progress table (0: always
    /// a new one). Default 100 ms.
    void setRowSnapshotInterval(int milliseconds);

public slots:
    /// An operation ended: one pending operation becomes ready.
    void addOperationToQueue();
    /// The operation has ended; finishes its row when it was the row's last.
    void removeId(QUuid globalId, QUuid id);
    /// Cancels the row.
    void onRemoveItem(QUuid globalId);

signals:
    void add();
    void empty();
    void cancelOperation(QUuid globalId);
    void updateModel();
    void complete();
    void speedReady();
    void progressReady();
    void continueUpload(QJsonArray records);
    /// Interrupted uploads the user asked to continue whose records the journal no longer
    /// holds: their uploads were aborted when the journal dropped them.
    void interruptedUploadsGone(QJsonArray records);

private:
    using Emits = QVector<std::function<void()>>;
    // Global id to operation ids: a row may have many thousands, so pairs are found by hash.
    using IdSets = QHash<QUuid, QSet<QUuid>>;

    QueueOperationManager();

    void appendPending(QList<Operation*>& operations);
    void appendReady(QList<Operation*>& operations);
    // The core of finishItem; the caller holds the lock and emits the signals afterwards.
    void finishItemLocked(const QUuid& globalId, Emits& emits);
    void removeIdLocked(const QUuid& globalId, const QUuid& id, Emits& emits);
    static void emitAll(const Emits& emits);
    // The ids of the rows, and of the finished rows whose records are to go; under m_mutex.
    QSet<QUuid> rowIdsLocked();
    QList<QUuid> takeFinishedLocked();
    void takeRowKeys(QSet<QUuid>& rows, QList<QUuid>& finished);
    // Drops the finished rows' records and takes a snapshot in; the caller holds
    // m_progressMutex (never m_mutex, so that finishing a row never waits for a snapshot).
    void refreshProgressLocked(const QSet<QUuid>& rows, const QList<QUuid>& finished, bool snapshot = true);

    // Each running row's bytes done at the last updateTotals, and the bytes that passed
    // since the last updateSpeed: a row's fall (bytes taken back) or a row that left
    // takes nothing from what the others moved.
    QHash<QUuid, double> m_rowDone;
    double m_passed = 0;
    double m_speed = 0;
    double m_total = 0;
    double m_done = 0;
    QList<Operation*> m_pending;
    QList<Operation*> m_ready;
    IdSets m_openIds;
    IdSets m_runningIds;
    IdSets m_closingIds;
    int m_runningCount = 0;
    QList<QUuid> m_cancelledIds;
    // Active row ids with the number of their occurrences (addOperations adds more).
    QHash<QUuid, int> m_rowIds;
    // Finished rows whose kept progress records the next snapshot drops.
    QList<QUuid> m_finishedRows;
    QMultiMap<QUuid, QString> m_downloadPaths;
    QMutex m_mutex;
    QVector<Models::QueueModel::Item*> m_items;
    QVector<Models::QueueModel::Item*> m_interruptedItems;
    NRQ::Cloud::Utility::ProgressReporter m_progressReporter;
    bool m_activeItems = false;

    // Guards the kept progress records and their source, apart from the queue's lock.
    QMutex m_progressMutex;
    ProgressSource m_progressSource;
    Models::QueueProgress m_progress;
    QElapsedTimer m_snapshotAge;
    int m_rowSnapshotIntervalMs = 100;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
