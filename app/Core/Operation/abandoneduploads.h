#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Multipart uploads that will not be continued (declined, their source changed or
/// vanished, or failed) and must be aborted at the provider, since an unfinished upload
/// is billed storage until someone aborts it. They are kept in
/// "abandoned_uploads_VantixSkovel.json" beside the event journal until the abort
/// succeeded; a failed abort is reported in the history and, where the file keeps it,
/// tried again at the next start. The file is shared with the user's other processes.
///
/// Two kinds of work: this run's own aborts, which a worker of their own takes in order,
/// from memory, whether or not the file could keep them; and passes over the kept ones
/// (from a former run or another window), one at a time on the global pool, which leave
/// this run's own to their worker. An older kept abort in its retry pauses thus never
/// holds up the aborts of what this window abandons. Each outcome is logged with the
/// upload's key and id.
class AbandonedUploads
{
public:
    static QString filePath();

    /// Keeps the uploads of these resume records where the file can take them and aborts
    /// them as this run's own. A record written before its upload was begun ("IntentTime",
    /// no "UploadInfo") stands for the provider's unfinished uploads of its key begun
    /// since, except those that a resume record or the journal names; at providers that
    /// cannot list them it is dropped. A record with "IssuedUploadInfo" also spares that
    /// upload: the one a begin sent more than once was issued, the others of its attempts
    /// being unknown here.
    static void abortLater(const QList<QJsonObject>& records);
    /// As abortLater() for the upload of one operation, whose history record goes to the
    /// journal (through the operation manager) only once the provider answered, its
    /// description ending with what became of the upload.
    static void abortLater(const QJsonObject& record, const QJsonObject& history);
    /// Keeps them in the file as abortLater does, without aborting them.
    static void keep(const QList<QJsonObject>& records);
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
