#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {

/// The event journal: the last 1000 event records of finished operations in
/// "events_VantixSkovel.json" in the log folder, the failed ones among them, and the
/// cancelled multipart uploads that can be continued. Safe from any thread and from the
/// user's other processes: every read-change-write of the file is one step under one lock
/// (a mutex and a lock file), and the file is replaced whole, so a crash or a full disk
/// leaves the former journal. Resume data that another window still running wrote is
/// neither offered, nor dropped, nor aborted here.
class EventManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int Limit = 1000;

    static EventManager& instance();
    /// The journal's file.
    static QString filePath();

    /// Reads the file and rebuilds the error and interrupted-upload lists.
    QJsonArray load();
    /// The records the history window shows: the journal without those a Clear kept.
    QJsonArray history();
    QJsonArray errors();
    QJsonArray interruptedUploads();
    /// Adds one record, dropping the oldest beyond the limit; emits addEvent().
    void appendEvent(const QJsonObject& record);
    /// Adds the records in one read-change-write of the file; addEvent() once per record.
    /// A record with resume data that the limit drops is kept for its abort first: its
    /// upload is aborted, and a record of its own tells what became of it.
    void appendEvents(const QList<QJsonObject>& records);
    /// Gives the journal's record with the same "ID" this record's description, or adds the
    /// record where the journal holds none: it dropped the record, or the record is still on
    /// its way, and then that record is not added again when it comes; emits addEvent().
    void amendEvent(const QJsonObject& record);
    bool save(const QJsonArray& records);
    /// Empties the history. The records with resume data stay, marked "Cleared", so that
    /// their uploads, this window's and those of the user's other windows, can still be
    /// continued or aborted; nothing of them changes but the mark.
    bool clearHistory();
    void clearLoaded();
    void dropAllResumeData();
    void dropResumeData(const QUuid& id);
    /// As dropAllResumeData, and the uploads are aborted at the provider.
    void abandonAllResumeData();
    /// As dropResumeData, and the uploads are aborted at the provider: the user removed
    /// their queue row.
    void abandonResumeData(const QUuid& id);
    /// Strips the resume data of exactly these records (the same "ID" and upload id) and has
    /// their uploads aborted at the provider: the user declined to continue what was offered.
    /// The journal's other resume data stays, whichever window wrote it.
    void abandonResumeData(const QJsonArray& offered);
    /// Moves the resume data of these records from the journal to the resume records of
    /// running uploads, for their continuation: there a close or a kill before the
    /// continuing operation holds them leaves them for the next start, which offers them
    /// again. Returns the records moved; the others stay in the journal, still offered,
    /// but those whose resume data the journal no longer holds, which go to gone, each
    /// with the reason in words under GoneReason (the journal dropped it past its limit,
    /// its file changed, it was declined or is continued already).
    QJsonArray handOverResumeData(const QJsonArray& records, QJsonArray* gone = nullptr);
    /// The key of a gone record's reason (handOverResumeData); never stored.
    static constexpr QLatin1String GoneReason{"GoneReason"};
    /// Test seam: runs between the keep of the aborts a write leaves behind and that write
    /// of the journal (a decline, a drop past the limit), with the journal's lock held.
    static void setKeptAheadHook(std::function<void()> hook);
    /// Fills the queue's interrupted rows from the journal.
    void restoreInterruptedUploads();
    /// Changes whenever a write may have changed the uploads that can be continued.
    quint64 resumeGeneration() const;

signals:
    void addEvent();

private:
    EventManager() = default;

    // Callers hold the lock.
    QJsonArray readLocked();
    // resumeChanged: whether the records that can be continued may differ afterwards.
    bool writeLocked(const QJsonArray& records, bool resumeChanged = true);
    static bool canContinue(const QJsonObject& record);
    /// Takes the resume records of uploads that a former process left running into the
    /// journal as cancelled uploads.
    void adoptLeftoverUploads();
    /// Marks the records that can be continued, and that an ended process wrote, as this
    /// process's: the user's other windows leave them alone while this one runs.
    void claimContinuable();
    /// Strips the resume data of the selected records and has their uploads aborted; each
    /// record's description then says why (reason) and what became of its upload; an offer
    /// of it answered later is told why in short (why).
    void abandon(const std::function<bool(const QJsonObject&)>& select, const QString& reason, const QString& why);
    /// Notes why these records' resume data left the journal, for an offer answered later.
    /// Callers hold the lock.
    void noteGone(const QList<QJsonObject>& records, const QString& why);
    static QString goneKey(const QJsonObject& record);
    /// Drops the oldest records beyond the limit, but another running window's resume data;
    /// those with resume data are returned, kept for their abort (added gets what the kept
    /// file gained).
    static QList<QJsonObject> trimLocked(QJsonArray& records, QSet<QString>* added);
    /// Has the uploads of records that trimLocked() dropped aborted, each told in a record of its own.
    static void abortTrimmed(const QList<QJsonObject>& trimmed);
    static QJsonArray withoutResumeData(const QJsonArray& records,
                                        const std::function<bool(const QJsonObject&)>& select);

    QJsonArray m_journal;
    // The file's bytes as last read or written and their records: unchanged bytes are not
    // parsed again, so a write that adds a few records to a full journal costs one read.
    QByteArray m_lastBytes;
    QJsonArray m_lastRecords;
    QJsonArray m_errors;
    QJsonArray m_interruptedUploads;
    QMutex m_mutex;
    std::atomic<quint64> m_resumeGeneration{0};
    // The file held content that is no journal and could not be copied aside.
    bool m_fileUnsafe = false;
    // Why resume data left the journal in this run, by "ID|UploadInfo": an offer read before
    // and answered after is told its own reason.
    QHash<QString, QString> m_goneReasons;
    // Records amendEvent() added because the journal did not hold them yet: the record
    // itself, still on its way to the journal, is then not added a second time.
    QSet<QString> m_amendedAhead;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
