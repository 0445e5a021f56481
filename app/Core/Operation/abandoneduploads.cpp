#include "Core/Operation/abandoneduploads.h"

#include "Core/Operation/Aborts/abortclaims.h"
#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/Operation/Aborts/keptabortpass.h"
#include "Core/Operation/Aborts/keptaborts.h"
#include "Core/Operation/Aborts/ownaborts.h"
#include "Core/Operation/Aborts/provideraborts.h"
#include "Core/Operation/operationmanager.h"

#include <QSet>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

using namespace Aborts;

namespace {

// Held for this run and kept in the file, but for providers that an abort cannot ask to
// remove anything: the keys the file holds of them afterwards; added gets those it gained.
QSet<QString> holdAndKeep(const QList<QJsonObject>& records, QSet<QString>* added = nullptr)
{
    QList<QJsonObject> keptOnes;
    for (const QJsonObject& record : records) {
        if (!AbortRecord::isAbortable(record) || ProviderAborts::leftToProvider(record))
            continue;
        // Before the file has it: a pass that reads it meanwhile leaves it to this run's own abort.
        AbortClaims::instance().reserve(AbortRecord::keyOf(record));
        keptOnes.append(record);
    }
    if (keptOnes.isEmpty())
        return QSet<QString>();
    return KeptAborts::keep(keptOnes, added);
}

} // namespace

QString AbandonedUploads::filePath()
{
    return KeptAborts::filePath();
}

void AbandonedUploads::abortLater(const QList<Upload>& uploads)
{
    QList<QJsonObject> records;
    for (const Upload& upload : uploads)
        records.append(upload.record);
    const QSet<QString> kept = holdAndKeep(records);
    QList<OwnAborts::Abort> aborts;
    QList<QJsonObject> untold;
    QSet<QString> taken;
    for (const Upload& upload : uploads) {
        if (!AbortRecord::isAbortable(upload.record)) {
            // Nothing to abort: the history is told as it stands.
            if (!upload.history.isEmpty() && !upload.amend)
                untold.append(upload.history);
            continue;
        }
        const QString key = AbortRecord::keyOf(upload.record);
        // The same upload twice in one call: one abort, and each history record told.
        if (taken.contains(key) && upload.history.isEmpty())
            continue;
        taken.insert(key);
        aborts.append(OwnAborts::Abort{AbortRecord::stripped(upload.record), kept.contains(key), upload.history,
                                       upload.amend});
    }
    OperationManager::reportEvents(untold);
    OwnAborts::start(aborts);
}

void AbandonedUploads::abortLater(const QList<QJsonObject>& records)
{
    QList<Upload> uploads;
    for (const QJsonObject& record : records)
        uploads.append(Upload{record, QJsonObject(), false});
    abortLater(uploads);
}

void AbandonedUploads::abortLater(const QJsonObject& record, const QJsonObject& history)
{
    abortLater(QList<Upload>{Upload{record, history, false}});
}

QSet<QString> AbandonedUploads::keep(const QList<QJsonObject>& records)
{
    QSet<QString> added;
    holdAndKeep(records, &added);
    return added;
}

void AbandonedUploads::release(const QList<QJsonObject>& records, const QSet<QString>& added)
{
    // The file first: a pass that takes a key freed here finds it gone from the file.
    KeptAborts::forget(added);
    for (const QJsonObject& record : records) {
        if (AbortRecord::isAbortable(record))
            AbortClaims::instance().release(AbortRecord::keyOf(record));
    }
}

void AbandonedUploads::abortPendingLater()
{
    KeptAbortPass::runLater();
}

void AbandonedUploads::abortPending()
{
    KeptAbortPass::run();
}

void AbandonedUploads::waitForAborts()
{
    for (;;) {
        OwnAborts::waitForIdle();
        KeptAbortPass::waitForIdle();
        // Neither kind starts the other; what was started meanwhile is waited for too.
        if (!OwnAborts::busy())
            return;
    }
}

bool AbandonedUploads::waitForOwnAborts(int timeoutMs)
{
    return OwnAborts::waitFor(timeoutMs);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
