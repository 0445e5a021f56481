#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>

class QThread;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

class Data;
class Operation;

/// The application's operation manager, on a thread of its own (the operation thread):
/// fills a request from the two panes, turns a confirmed request into transfer operations
/// by its direction, asks about existing targets, hands the operations to the transfer
/// queue and starts at most the thread count in force + 1 of them before it waits. It
/// also passes each finished operation's record to the event journal and keeps this
/// run's failures. Requests are worked through one after another: one that arrives while
/// another is being prepared (also while a question waits for its answer) runs after it.
class OperationManager : public QObject
{
    Q_OBJECT

public:
    /// Overwrite answers.
    enum Answer : int { NotAsked = 0, Replace = 1, ReplaceAll = 2, Skip = 3, SkipAll = 4 };

    static OperationManager* instance();
    static QThread* threadInstance();

    /// Fills the request from the two panes; GUI thread.
    void fillData(Data* data);
    /// Whether an entry exists at the path on that storage (1 local, 2 account) and, if so,
    /// what the user answers; 1 to 4.
    int askOverwrite(const QString& path, int storage, Data* data);
    /// As askOverwrite, for an entry whose existence the caller has looked up already.
    int askIfExists(const QString& path, bool exists);
    /// Asks the user about the existing entry at the path, without looking; 1 to 4.
    int askUser(const QString& path);
    /// The id of the overwrite question the holder stands for while its wait lasts, else a
    /// null id. The holder is looked up, never touched: it goes when its wait ends. Any thread.
    QUuid openQuestion(QObject* holder);
    /// Answers the open question (holder, questionId) with a QMessageBox button value and
    /// ends its wait. False, with nothing changed, once that wait has ended, for another
    /// question's id, or when the question has its answer already. Any thread.
    bool answer(QObject* holder, const QUuid& questionId, int result);
    /// Whether an object exists at the key in the request's target account.
    bool cloudObjectExists(const QString& key, Data* data);
    /// One entry's share of an item total: a non-empty file's size, else 1.
    static void addEntrySize(quint64& total, const QString& path);
    /// Hands one operation to the queue and runs the start loop unless one runs.
    void enqueueOperation(Operation* operation);
    void startOperations();

    /// Hands records made off the operation thread (a failed abort of an abandoned upload)
    /// to setEvent on that thread, so that they count among this run's failures as every
    /// operation's do; while the thread does not run (before the manager is first used,
    /// after shut-down) the journal takes them directly. Any thread; never makes the manager.
    static void reportEvents(const QList<QJsonObject>& records);
    /// Counts a failure that has no place in the journal (one of the run's record files,
    /// the journal among them, cannot be written) with this run's failures: errors() and
    /// addError(), not the journal. Any thread; false, with nothing counted, while no
    /// manager exists. Never makes the manager.
    static bool reportError(const QJsonObject& record);
    /// This run's failures, oldest first (a copy).
    QList<QJsonObject> errors();
    void clearErrors();
    QList<QString> urls();
    /// Stops all further work (the main window is closing); GUI thread.
    void stop();
    /// Cancels every queue row as the user would and waits up to timeoutMs for their
    /// operations to end, so that interrupted uploads record their resume data before
    /// the engine stops; GUI thread. cancelled runs once the operation thread has taken
    /// the cancels in (or at the time-out), before the wait for the ends.
    static void cancelAll(int timeoutMs, const std::function<void()>& cancelled = {});
    bool hasActiveOperations();
    bool isStopped() const;

    void prepareLocalCopy(Data* data, int kind);
    void prepareDownload(Data* data, int kind);
    void prepareUpload(Data* data, int kind);
    void prepareLocalDelete(Data* data);
    void prepareCloudDelete(Data* data);
    /// Lists every object under the request's selection and signs a link to each, valid
    /// until expiry (UTC); the links collect in urls(). Runs on a global pool thread.
    void signUrls(QDateTime expiry, Data* data);

public slots:
    void execOperation(int type, NRQ::Skovel::Core::Operation::Data* data);
    void update();
    void createUrls();
    void setUrl(QString url);
    /// Continues the interrupted multipart uploads of these event records.
    void onContinueUpload(QJsonArray info);
    /// Makes the request's new folder in the source pane's current folder.
    void createNewFolder(NRQ::Skovel::Core::Operation::Data* data);

signals:
    void completed();
    void updateModel();
    void updateView();
    void generateUrls();
    void warningWindow(QString fileName, QObject* holder);
    void commitData();
    void workStarted();
    void onContinue();
    void createdFolder(QString path, int kind);
    void folderExist(QString name);
    void signUrlFinished();
    void signUrlStart(QString text);
    void addError();
    void clearAll();
    void fileDeleted(QString name);
    void folderDeleted(QString name);

private slots:
    void setEvent(QJsonObject event);
    /// A move's download of the item globalId has put its object's file in place: the
    /// object goes from the account through a queued delete operation.
    void cloudDeleteForMove(QUuid globalId, QVariantMap config, QJsonObject object);
    /// Writes the records still waiting and returns once the journal holds them.
    void flushEvents();

private:
    OperationManager();

    void dispatch(int type, Data* data);
    // A request no routine takes: its rows are finished.
    void finishRows(Data* data);
    bool isItemStopped(const QUuid& globalId);
    // The error record of an item that gets no transfer: the window and the history show it.
    // isFile: what the request saw the item as, a file or a folder.
    void recordRefusal(const QString& path, int kind, const QString& message, bool isFile);
    // A delete of a move has ended or was dropped unstarted.
    void moveDeleteEnded(const QUuid& globalId);

    std::atomic<bool> m_starting{false};
    std::atomic<bool> m_stopped{false};
    QVector<QPointer<QObject>> m_panels;
    QList<QString> m_urls;
    QList<QJsonObject> m_errors;
    QList<Operation*> m_batch;
    QMutex m_mutex;

    // Records of ended operations not yet in the journal: a burst of them is written at once,
    // at most one journal write per JournalIntervalMs, so a crash loses no more than that.
    static constexpr int JournalIntervalMs = 250;
    static constexpr int StreamingFlushes = 8;
    QList<QJsonObject> m_pendingEvents;
    QElapsedTimer m_lastFlush;
    int m_recentFlushes = 0;
    // The journal is written on a thread of its own, one write after the other in order:
    // a write of the whole file and its sync would hold up this thread's every operation.
    QThreadPool m_journalWriter;
    // Hands the waiting records to the journal's thread.
    void writeEvents();

    // The deletes of moves not yet ended, per item, and whether the account pane is to be
    // listed again once they all have: after the item's last download.
    struct MoveDeletes
    {
        int open = 0;
        bool relist = false;
    };
    QHash<QUuid, MoveDeletes> m_moveDeletes;

    // The overwrite questions whose wait runs, by holder. Answerers on other threads reach
    // a question only through this: its holder is deleted when the wait ends.
    struct OpenQuestion
    {
        QUuid id;
        QVariant result;
    };
    QHash<QObject*, OpenQuestion> m_questions;
    QMutex m_questionMutex;
    bool isAnswered(QObject* holder);

    // Requests that arrived while one was being prepared, in order.
    bool m_preparing = false;
    QList<QPair<int, QPointer<Data>>> m_deferred;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
