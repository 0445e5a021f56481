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
/// succeeded; a failed abort stays, is tried again at the next start, and is reported in
/// the history. The file is shared with the user's other processes.
class AbandonedUploads
{
public:
    static QString filePath();

    /// Keeps the uploads of these resume records and aborts them on a worker thread. A
    /// record written before its upload was begun ("IntentTime", no "UploadInfo") stands
    /// for the provider's unfinished uploads of its key begun since, except those that a
    /// resume record or the journal names; at providers that cannot list them it is dropped.
    /// A record with "IssuedUploadInfo" also spares that upload: the one a begin sent more
    /// than once was issued, the others of its attempts being unknown here.
    static void abortLater(const QList<QJsonObject>& records);
    /// Keeps them as abortLater does, without starting a pass.
    static void keep(const QList<QJsonObject>& records);
    /// Aborts the kept uploads on a worker thread.
    static void abortPendingLater();
    /// Aborts the kept uploads now; blocks for the provider calls, so never on the GUI thread.
    static void abortPending();
    /// Waits until no abort pass is queued or running (tests).
    static void waitForAborts();
    /// Waits as waitForAborts() does for at most timeoutMs; whether every pass ended. When
    /// one still runs it logs the uploads not aborted yet, which stay kept for the next start.
    static bool waitForAborts(int timeoutMs);
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
