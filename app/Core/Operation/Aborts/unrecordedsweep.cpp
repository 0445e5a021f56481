#include "Core/Operation/Aborts/unrecordedsweep.h"

#include "Core/Operation/Aborts/abortrecord.h"
#include "Core/Operation/Aborts/aborttarget.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Connection/iunfinisheduploads.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/retry.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

namespace {

// How far the provider's clock may be off this machine's when an upload begun after an
// intent record was written is told from one begun before it, or from one begun later.
constexpr qint64 ClockDifferenceSeconds = 5 * 60;

// The uploads a sweep of a key leaves alone: those that a resume record or the journal
// names (another window may be uploading the same key), and keys on which a running
// process is about to begin one, whose id it has not written yet.
struct Named
{
    QSet<QString> uploadIds;
    QSet<QString> beginning;
};

Named namedUploads()
{
    Named named;
    for (const QJsonObject& record : ResumeStore::instance().all()) {
        const QString uploadId = record.value(EventRecord::UploadInfo).toString();
        const QString session = record.value(EventRecord::Session).toString();
        if (!uploadId.isEmpty())
            named.uploadIds.insert(uploadId);
        else if (session == ProcessSession::currentId() || ProcessSession::isOtherRunning(session))
            named.beginning.insert(AbortRecord::placeOf(record));
    }
    for (const QJsonValue& value : EventManager::instance().load()) {
        const QString uploadId = value.toObject().value(EventRecord::UploadInfo).toString();
        if (!uploadId.isEmpty())
            named.uploadIds.insert(uploadId);
    }
    return named;
}

} // namespace

AbortOutcome UnrecordedSweep::run(const QJsonObject& intent)
{
    AbortOutcome outcome;
    if (namedUploads().beginning.contains(AbortRecord::placeOf(intent))) {
        outcome.kind = AbortOutcome::Postponed;
        return outcome;
    }
    AbortTarget target;
    outcome.cause = target.connect(intent, &outcome.lasting);
    if (!outcome.cause.isEmpty()) {
        outcome.kind = AbortOutcome::Refused;
        return outcome;
    }
    if (!dynamic_cast<NRQ::Cloud::Api::IUnfinishedUploads*>(target.connection.get())) {
        outcome.kind = AbortOutcome::NotListed;
        return outcome;
    }
    const QString cloudPath = intent.value(EventRecord::CloudPath).toString();
    // Dated again right before the begin request went out, however long its job waited.
    const QDateTime written =
        QDateTime::fromString(intent.value(EventRecord::IntentTime).toString(), Qt::ISODateWithMs);
    const QDateTime since = written.addSecs(-ClockDifferenceSeconds);
    // Every attempt of the begin was sent by then; a later upload is someone else's.
    const QDateTime until =
        written.addSecs(ClockDifferenceSeconds).addMSecs(NRQ::Cloud::Utility::Retry::longestMilliseconds());
    const QString issued = intent.value(EventRecord::IssuedUploadInfo).toString();
    bool postponed = false;
    int swept = 0;
    const CallResult result = callProvider([&] {
        target.completeForContainer();
        auto* provider = dynamic_cast<NRQ::Cloud::Api::IUnfinishedUploads*>(target.connection.get());
        if (!provider)
            throw NRQ::Cloud::Api::Exception::Unknown(QObject::tr("the storage provider cannot be reached"));
        const QList<NRQ::Cloud::Api::IUnfinishedUploads::Upload> listed =
            provider->unfinishedUploads(target.container, target.key);
        // Read after the listing: an upload that a running window began while it ran is named
        // by now, or its intent is.
        const Named named = namedUploads();
        if (named.beginning.contains(AbortRecord::placeOf(intent))) {
            postponed = true;
            return;
        }
        for (const NRQ::Cloud::Api::IUnfinishedUploads::Upload& upload : listed) {
            const QString uploadId = QString::fromUtf8(upload.uploadId);
            // Undated uploads, older and much later ones were begun by someone else.
            if (!written.isValid() || !upload.initiated.isValid() || upload.initiated < since
                || upload.initiated > until || uploadId == issued || named.uploadIds.contains(uploadId))
                continue;
            try {
                target.connection->abortMultipartUpload(target.container, target.key, upload.uploadId);
                ++swept;
                NrqDebug("SKV").info() << "Unfinished upload aborted at the storage:" << cloudPath
                                       << "upload id:" << uploadId << "(its id was never recorded)";
            } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
                NrqDebug("SKV").info() << "Unfinished upload already gone from the storage:" << cloudPath
                                       << "upload id:" << uploadId << "(its id was never recorded)";
            }
        }
    });
    outcome.swept = swept;
    if (result.ended)
        outcome.kind = AbortOutcome::Ended;
    else if (!result.refusal.isEmpty())
        outcome.kind = AbortOutcome::Refused;
    else
        outcome.kind = postponed ? AbortOutcome::Postponed : AbortOutcome::Swept;
    outcome.cause = result.refusal;
    return outcome;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
