/*
 * Ends one recorded upload at its storage and sorts the result into an outcome kind. An attempt
 * first asks the provider's info whether an abort removes parts; if not, it clears local state and
 * reports the provider's own discard terms. Otherwise an intent record goes to the sweep, while
 * other records connect, complete the configuration and abort by upload id. Provider calls made
 * here run inside callProvider(), which turns their failures into a CallResult.
 */
#include "Core/Operation/Aborts/provideraborts.h"

#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/Operation/Aborts/aborttarget.h"
#include "Core/Operation/Aborts/unrecordedsweep.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Info/infobase.h"
#include "Info/infofactory.h"

#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

// The catalogue's record of the record's provider; null where its account is gone.
QSharedPointer<NRQ::Cloud::Info::Base> providerInfo(const QJsonObject& record)
{
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    const QSharedPointer<Account> account =
        accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
    if (!account)
        return {};
    return NRQ::Cloud::Info::InfoFactory::create(account->record().toVariantMap());
}

// The connection forgets what it keeps of the upload in this process (a held tail of its
// bytes); nothing goes to the storage, whose abort removes nothing.
void forgetLocally(const QJsonObject& record)
{
    if (AbortRecord::isIntent(record))
        return;
    AbortTarget target;
    bool lasting = false;
    if (!target.connect(record, &lasting).isEmpty())
        return;
    // The result is dropped: attempt() has already settled on LeftToProvider, and a failure here
    // does not change that.
    callProvider([&] {
        target.connection->abortMultipartUpload(target.container, target.key,
                                                record.value(EventRecord::UploadInfo).toString().toUtf8());
    });
}

} // namespace

bool ProviderAborts::leftToProvider(const QJsonObject& record, AbortOutcome* left)
{
    const QSharedPointer<NRQ::Cloud::Info::Base> info = providerInfo(record);
    // A missing account gives no info and so false, which sends attempt() on to connect(), where
    // the loss is reported as a lasting refusal.
    if (!info || info->abortRemovesParts())
        return false;
    if (left) {
        left->kind = AbortOutcome::LeftToProvider;
        left->discardDays = info->partsDiscardedAfterDays();
        left->discardFromBegin = info->partsDiscardedAfterBegin();
    }
    return true;
}

AbortOutcome ProviderAborts::attempt(const QJsonObject& record)
{
    AbortOutcome outcome;
    if (leftToProvider(record, &outcome)) {
        forgetLocally(record);
        return outcome;
    }
    if (AbortRecord::isIntent(record))
        return UnrecordedSweep::run(record);
    AbortTarget target;
    outcome.cause = target.connect(record, &outcome.lasting);
    if (!outcome.cause.isEmpty()) {
        outcome.kind = AbortOutcome::Refused;
        return outcome;
    }
    const QByteArray uploadId = record.value(EventRecord::UploadInfo).toString().toUtf8();
    bool gone = false;
    const CallResult result = callProvider([&] {
        // Must come before the abort: it may replace target.connection, so a pointer taken earlier
        // could dangle. If it throws, no abort is sent.
        target.completeForContainer();
        try {
            target.connection->abortMultipartUpload(target.container, target.key, uploadId);
        } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
            // Completed or aborted already: nothing is left to remove.
            gone = true;
        }
    });
    outcome.cause = result.refusal;
    // Tested before the refusal because both can be set: a lone attempt cut off by the program's
    // stop carries an error text and ended = true, and counts as Ended with that text as its
    // cause.
    if (result.ended)
        outcome.kind = AbortOutcome::Ended;
    else if (!result.refusal.isEmpty())
        outcome.kind = AbortOutcome::Refused;
    else if (gone)
        outcome.kind = AbortOutcome::Gone;
    else {
        // Without info the outcome is plain Aborted.
        const QSharedPointer<NRQ::Cloud::Info::Base> info = providerInfo(record);
        outcome.kind = info && info->abortMayLeaveParts(uploadId) ? AbortOutcome::AbortedSharedStay
                                                                  : AbortOutcome::Aborted;
    }
    return outcome;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
