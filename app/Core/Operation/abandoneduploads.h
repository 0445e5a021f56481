#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Multipart uploads that will not be continued (declined, their source changed or
/// vanished, their record gone from the journal, or failed) and must be aborted at the
/// provider, since an unfinished upload is billed storage until someone aborts it. They are
/// kept in "abandoned_uploads_VantixSkovel.json" beside the event journal until the abort
/// ended; a failed abort is reported in the history and, where the file keeps it, tried
/// again at the next start. The file is shared with the user's other processes.
///
/// This window's own aborts run in order on a worker of their own (Aborts::OwnAborts); the
/// pass over the kept ones (Aborts::KeptAbortPass) runs on the global pool; each upload's
/// abort runs once per run (Aborts::AbortClaims). A provider whose abort removes nothing
/// (Azure, Google) is not asked: its parts stay until it discards them, and nothing is kept.
class AbandonedUploads
{
public:
    /// One upload to abort, and the history record that tells what became of it.
    struct Upload
    {
        /// Its resume record, or a record written before it was begun ("IntentTime", no
        /// "UploadInfo"), which stands for the provider's unfinished uploads of its key begun
        /// since, except those that a resume record or the journal names; a record with
        /// "IssuedUploadInfo" also spares that upload.
        QJsonObject record;
        /// Goes to the journal (through the operation manager) only once the provider
        /// answered, its description ending with what became of the upload; empty when only
        /// the log and, for a failure, a record of its own tell it.
        QJsonObject history;
        /// history is a record the journal holds already, or one sent to it (same "ID"): the
        /// outcome goes into its description there.
        bool amend = false;
    };

    static QString filePath();

    /// Keeps the uploads where the file can take them and aborts them as this run's own.
    static void abortLater(const QList<Upload>& uploads);
    static void abortLater(const QList<QJsonObject>& records);
    static void abortLater(const QJsonObject& record, const QJsonObject& history);
    /// Keeps them in the file as abortLater does and holds them for this run's own abort,
    /// which follows: no pass over the kept file takes them meanwhile. Returns the keys the
    /// file gained, for release().
    static QSet<QString> keep(const QList<QJsonObject>& records);
    /// Gives up what keep() holds when no abort follows (the record that named the upload
    /// stays where it was): the kept file forgets what that keep() added.
    static void release(const QList<QJsonObject>& records, const QSet<QString>& added);
    /// Aborts the kept uploads on a worker thread.
    static void abortPendingLater();
    /// Aborts the kept uploads now; blocks for the provider calls, so never on the GUI thread.
    static void abortPending();
    /// Waits until no abort of either kind is queued or running (the process's end, tests).
    static void waitForAborts();
    /// Waits at most timeoutMs until this run's own aborts have ended; whether they did.
    /// When one still runs it logs the uploads not aborted yet, and which of them stay
    /// kept for the next start.
    static bool waitForOwnAborts(int timeoutMs);
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
