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

bool ProviderAborts::leftToProvider(const QJsonObject& record, int* days)
{
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    const QSharedPointer<Account> account =
        accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
    if (!account)
        return false;
    const QSharedPointer<NRQ::Cloud::Info::Base> info =
        NRQ::Cloud::Info::InfoFactory::create(account->record().toVariantMap());
    if (!info || info->abortRemovesParts())
        return false;
    if (days)
        *days = info->partsDiscardedAfterDays();
    return true;
}

AbortOutcome ProviderAborts::attempt(const QJsonObject& record)
{
    AbortOutcome outcome;
    if (leftToProvider(record, &outcome.discardDays)) {
        outcome.kind = AbortOutcome::LeftToProvider;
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
    bool gone = false;
    const CallResult result = callProvider([&] {
        try {
            target.connection->abortMultipartUpload(target.container, target.key,
                                                    record.value(EventRecord::UploadInfo).toString().toUtf8());
        } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
            // Completed or aborted already: nothing is left to remove.
            gone = true;
        }
    });
    outcome.cause = result.refusal;
    if (result.ended)
        outcome.kind = AbortOutcome::Ended;
    else if (!result.refusal.isEmpty())
        outcome.kind = AbortOutcome::Refused;
    else
        outcome.kind = gone ? AbortOutcome::Gone : AbortOutcome::Aborted;
    return outcome;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
