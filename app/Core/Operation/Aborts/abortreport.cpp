/*
 * Turns an abort record and its outcome into log lines and translated history text. The history
 * functions build on the same helpers: one names the upload, one says what became of it, and one
 * builds a separate row with its own id and the current time. Callers choose between adding a
 * sentence to an existing history record and making a new row for a failure or for a quiet ending.
 * Whether the abort is kept for a later start is passed in by the caller, not looked up, so it
 * must be known before the text is made.
 */
#include "Core/Operation/Aborts/abortreport.h"

#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QLatin1String>
#include <QObject>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

// The upload as the history names it: its container and key, and its id.
QString uploadText(const QJsonObject& record)
{
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    // Without this branch an intent would be shown with an empty upload id.
    if (AbortRecord::isIntent(record))
        return QObject::tr("%1 (begun at %2, its upload id never recorded)")
            .arg(cloudPath, record.value(EventRecord::IntentTime).toString());
    // Both values go in through one arg() call, so a "%2" inside the container and key is left as
    // it stands instead of being replaced by the id.
    return QObject::tr("%1 (upload id %2)").arg(cloudPath, record.value(EventRecord::UploadInfo).toString());
}

// Returns a clause without a full stop, because whatBecame() sets it after a colon and closes the
// sentence itself. One day has its own wording, and zero or less drops the period: 7 days from the
// last part gives "... itself 7 days after the last one was stored", 0 gives only "... discards
// its uncommitted parts itself".
QString discardText(int days, bool fromBegin)
{
    if (fromBegin) {
        if (days == 1)
            return QObject::tr("the storage discards an unfinished upload itself a day after it was begun");
        if (days > 1)
            return QObject::tr("the storage discards an unfinished upload itself %1 days after it was begun")
                .arg(days);
        return QObject::tr("the storage discards an unfinished upload itself");
    }
    if (days == 1)
        return QObject::tr("the storage discards its uncommitted parts itself a day after the last one was stored");
    if (days > 1)
        return QObject::tr("the storage discards its uncommitted parts itself %1 days after the last one was stored")
            .arg(days);
    return QObject::tr("the storage discards its uncommitted parts itself");
}

// What became of the upload, after the words that name it.
QString whatBecame(const AbortOutcome& outcome, bool kept)
{
    // Each text starts with a verb and ends with a full stop, since callers put the upload's name
    // in front and nothing behind. The switch has no default, so a compiler that checks enum
    // switches can point out a new kind that lacks its words.
    switch (outcome.kind) {
    case AbortOutcome::Aborted:
        return QObject::tr("was removed from the storage with the parts it stored.");
    case AbortOutcome::AbortedSharedStay:
        return QObject::tr("was removed from the storage with the parts in its own folder. Parts that an earlier "
                           "version stored beside those of the object's other uploads, if it did, stay there: no "
                           "abort can tell them apart.");
    case AbortOutcome::Gone:
        return QObject::tr("was no longer at the storage.");
    case AbortOutcome::Refused:
        // Lasting is tested before kept: a refusal for good must not promise another try, whatever
        // the caller passes for kept.
        if (outcome.lasting)
            return QObject::tr("stays at the storage: %1.").arg(outcome.cause);
        if (kept)
            return QObject::tr("stays at the storage: %1. It is tried again at the next start.").arg(outcome.cause);
        return QObject::tr("stays at the storage: %1. It could not be kept for a later start.").arg(outcome.cause);
    case AbortOutcome::Postponed:
        return kept ? QObject::tr("is not looked for yet: a running window begins an upload of the key. It is "
                                  "looked for again at the next start.")
                    : QObject::tr("is not looked for: a running window begins an upload of the key.");
    case AbortOutcome::Swept:
        // The count picks the wording: 1 has a fixed singular sentence, 3 gives "3 uploads begun
        // then ...", and 0 falls through to the sentence that none was left.
        if (outcome.swept == 1)
            return QObject::tr("was looked for: one upload begun then that nothing here names was removed from the "
                               "storage.");
        if (outcome.swept > 1)
            return QObject::tr("was looked for: %1 uploads begun then that nothing here names were removed from the "
                               "storage.")
                .arg(outcome.swept);
        return QObject::tr("was looked for: none begun then was left at the storage.");
    case AbortOutcome::NotListed:
        return QObject::tr("is not looked for: the storage cannot list its unfinished uploads, so one begun then "
                           "stays there.");
    case AbortOutcome::LeftToProvider:
        return QObject::tr("stays at the storage, where an abort removes nothing: %1.")
            .arg(discardText(outcome.discardDays, outcome.discardFromBegin));
    case AbortOutcome::Ended:
        return kept ? QObject::tr("stays at the storage: the program ended before the storage answered. It is kept "
                                  "for the next start, which tries it again.")
                    : QObject::tr("stays at the storage: the program ended before the storage answered, and it "
                                  "could not be kept for a later start.");
    }
    // Reached only by a value outside the enum; the caller's sentence then ends after the upload's
    // name.
    return QString();
}

// Builds a history row that stands beside the upload's own rows: it takes over their path, type
// and columns but gets a fresh id, so it cannot be mistaken for one of them. Its time is that of
// the report, not of the upload.
QJsonObject recordOfItsOwn(const QJsonObject& record, const QLatin1String& status, const QString& message)
{
    QJsonObject told;
    told.insert(EventRecord::Id, QUuid::createUuid().toString());
    told.insert(EventRecord::Path, record.value(EventRecord::Path).toString());
    told.insert(EventRecord::IsFile, true);
    told.insert(EventRecord::Type, record.value(EventRecord::Type).toString());
    // The storage and destination columns, as the upload's own rows show them.
    for (const QLatin1String& key :
         {EventRecord::Source, EventRecord::StorageName, EventRecord::Target, EventRecord::TargetName}) {
        // Absent columns are left out instead of being written as empty text.
        if (record.contains(key))
            told.insert(key, record.value(key));
    }
    // Records kept by earlier versions name only the account.
    if (!record.contains(EventRecord::TargetName)) {
        // The account is looked up by its id to fill the destination columns. With no manager, an
        // id that does not parse as a UUID, or an account that is not in the list, the pointer is
        // null and the row goes out without them.
        AccountManager* accounts = AccountManager::instance();
        const QUuid cloudId(record.value(EventRecord::CloudId).toString());
        if (const QSharedPointer<Account> account =
                accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>()) {
            const QJsonObject settings = account->record();
            // Type and name are set together, so a target copied above without its name is
            // replaced by the account's own.
            told.insert(EventRecord::Target, settings.value(AccountKey::CloudType).toString());
            told.insert(EventRecord::TargetName, settings.value(AccountKey::Name).toString());
        }
    }
    told.insert(EventRecord::Status, status);
    told.insert(EventRecord::Message, message);
    told.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    return told;
}

} // namespace

// The wording is a plain literal, not passed through tr(), so log lines read the same in every
// interface language.
QString AbortReport::logText(const QJsonObject& record)
{
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    if (AbortRecord::isIntent(record))
        return QStringLiteral("%1 upload id: never recorded, begun at %2")
            .arg(cloudPath, record.value(EventRecord::IntentTime).toString());
    return QStringLiteral("%1 upload id: %2").arg(cloudPath, record.value(EventRecord::UploadInfo).toString());
}

// Refused and Ended are logged as warnings, the other kinds as information. The kept flag changes
// only the words, never the level.
void AbortReport::log(const QJsonObject& record, const AbortOutcome& outcome, bool kept)
{
    const QString upload = logText(record);
    const char* const keeping = kept ? "kept for the next start" : "not kept: it stays at the storage";
    switch (outcome.kind) {
    case AbortOutcome::Aborted:
        NrqDebug("SKV").info() << "Unfinished upload aborted at the storage:" << upload;
        break;
    case AbortOutcome::AbortedSharedStay:
        NrqDebug("SKV").info() << "Unfinished upload aborted at the storage, parts an earlier version may have stored"
                                  " beside other uploads' stay:"
                               << upload;
        break;
    case AbortOutcome::Gone:
        NrqDebug("SKV").info() << "Unfinished upload already gone from the storage:" << upload;
        break;
    case AbortOutcome::Refused:
        // For a lasting refusal the keeping text is passed over, as no later start will use the
        // record.
        NrqDebug("SKV").warning() << "Unfinished upload not aborted:" << upload << "cause:" << outcome.cause << "-"
                                  << (outcome.lasting ? "dropped, no later attempt can succeed" : keeping);
        break;
    case AbortOutcome::Postponed:
        NrqDebug("SKV").info() << "Unfinished uploads not looked for yet, a running window begins one of the key:"
                               << upload << "-" << (kept ? "kept for a later pass" : "not kept");
        break;
    case AbortOutcome::Swept:
        NrqDebug("SKV").info() << "Unfinished uploads looked for, none whose id was never recorded is left:" << upload
                               << "aborted now:" << outcome.swept;
        break;
    case AbortOutcome::NotListed:
        NrqDebug("SKV").info() << "Unfinished uploads cannot be listed at this provider, the upload begun before"
                                  " the process ended is not looked for:"
                               << upload;
        break;
    case AbortOutcome::LeftToProvider:
        NrqDebug("SKV").info() << "Unfinished upload left to the storage, whose abort removes nothing; it discards"
                                  " the uncommitted parts itself, days after the last one (0: unknown):"
                               << outcome.discardDays << upload;
        break;
    case AbortOutcome::Ended:
        NrqDebug("SKV").warning() << "Unfinished upload not aborted, the program ended before the storage answered:"
                                  << upload << "-" << keeping;
        break;
    }
}

// The history record is taken by value, so the caller's copy stays unchanged and the result must
// be used. With the message "Stopped." and an upload already gone, it becomes "Stopped. Its
// unfinished upload box/a.bin (upload id 42) was no longer at the storage."
QJsonObject AbortReport::told(QJsonObject history, const QJsonObject& record, const AbortOutcome& outcome, bool kept)
{
    const QString sentence = QObject::tr("Its unfinished upload %1 %2").arg(uploadText(record), whatBecame(outcome, kept));
    const QString message = history.value(EventRecord::Message).toString();
    // The joining space is added only after existing text, so a record without a message does not
    // start with a blank.
    history.insert(EventRecord::Message, message.isEmpty() ? sentence : message + QLatin1Char(' ') + sentence);
    return history;
}

// A refusal counts whether or not it is lasting or kept. An attempt cut off by the program's end
// counts only when it was not kept, because a kept one gets its answer at a later start. A
// postponed sweep does not count in either case.
bool AbortReport::isFailure(const AbortOutcome& outcome, bool kept)
{
    return outcome.kind == AbortOutcome::Refused || (outcome.kind == AbortOutcome::Ended && !kept);
}

// Meant for outcomes that isFailure() accepts: the text says the upload could not be removed,
// whatever the kind.
QJsonObject AbortReport::failure(const QJsonObject& record, const AbortOutcome& outcome, bool kept)
{
    const QString path = record.value(EventRecord::Path).toString();
    // Ended is described by fixed words here, so its row does not depend on the cause field being
    // filled.
    const QString cause = outcome.kind == AbortOutcome::Ended
                              ? QObject::tr("the program ended before the storage answered")
                              : outcome.cause;
    QString message;
    // The same order as in whatBecame(): lasting first, then kept, so the row never announces a
    // retry that cannot succeed.
    if (outcome.lasting)
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there.");
    else if (kept)
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there and is tried again at the next start.");
    else
        message = QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3. It stays "
                              "there: it could not be kept for a later start.");
    // The three templates share their placeholders and are filled in one call, so percent signs in
    // a path or cause are not taken for placeholders.
    return recordOfItsOwn(record, EventRecord::StatusError, message.arg(path, uploadText(record), cause));
}

// Callers must check for an empty object, which means that there is no row to add.
QJsonObject AbortReport::ending(const QJsonObject& record, const AbortOutcome& outcome)
{
    QLatin1String status = EventRecord::StatusSuccess;
    switch (outcome.kind) {
    case AbortOutcome::Aborted:
    case AbortOutcome::Gone:
    case AbortOutcome::Swept:
        break;
    // These kinds end the record although something may remain at the storage, so the row is a
    // warning and not a success.
    case AbortOutcome::AbortedSharedStay:
    case AbortOutcome::NotListed:
    case AbortOutcome::LeftToProvider:
        status = EventRecord::StatusWarning;
        break;
    // Refused, Postponed and Ended land here: a refusal has its row from failure(), and the other
    // two are not final.
    default:
        return QJsonObject();
    }
    // The kinds that get this far have texts that do not read the kept flag, so passing true has
    // no effect on the wording. If a kind whose text depends on it were let through above, the
    // real value would be needed here.
    const QString message = QObject::tr("The unfinished upload of %1 to %2 %3")
                                .arg(record.value(EventRecord::Path).toString(), uploadText(record),
                                     whatBecame(outcome, true));
    return recordOfItsOwn(record, status, message);
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
