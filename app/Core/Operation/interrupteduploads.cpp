// The continuation of interrupted multipart uploads: one upload operation per saved
// event record, continuing the provider's upload from its id.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/uploadfileoperation.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Core/resumestore.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonValue>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Why the record's file cannot be continued, or empty. Records without size and time
// come from older builds: their date was checked when the journal offered them.
QString changeOf(const QJsonObject& record)
{
    const QFileInfo file(record.value(EventRecord::Path).toString());
    if (!file.isFile())
        return QObject::tr("The file no longer exists");
    const QString size = record.value(EventRecord::FileSize).toString();
    const QString time = record.value(EventRecord::TimeModified).toString();
    if ((!size.isEmpty() && size != QString::number(file.size()))
        || (!time.isEmpty() && time != QString::number(file.lastModified().toSecsSinceEpoch())))
        return QObject::tr("The file has changed since its upload was interrupted");
    return QString();
}

// The continuation's resume record becomes the operation's own, which its start writes
// again and its end removes: until then a kill leaves it for the next start.
void takeOver(const QUuid& globalId, const QUuid& operationId, QJsonObject record)
{
    record.insert(EventRecord::Id, operationId.toString());
    record.remove(EventRecord::Cleared);
    QString error;
    if (!ResumeStore::instance().replace(globalId.toString(), record, &error))
        NrqDebug("SKV").error() << "Error on write resume records, path:" << record.value(EventRecord::Path).toString()
                                << "message:" << error;
}

} // namespace

void OperationManager::onContinueUpload(QJsonArray info)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    AccountManager* accounts = AccountManager::instance();
    for (const QJsonValue& value : qAsConst(info)) {
        const QJsonObject record = value.toObject();
        const QUuid id = QUuid::createUuid();
        // What is not taken over stays in the resume records, offered again at the next start.
        if (m_stopped.load())
            return;
        const QUuid globalId(record.value(EventRecord::Id).toString());
        const QUuid cloudId(record.value(EventRecord::CloudId).toString());
        const QSharedPointer<Account> account =
            accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
        if (!account) {
            // The account was removed since: nothing to continue into; the row must not wait.
            // Its resume record gives the journal its resume data back at the next start.
            NrqDebug("SKV").warning() << "No account for the interrupted upload of"
                                      << record.value(EventRecord::Path).toString();
            queue->finishItem(globalId);
            continue;
        }
        const QString changed = changeOf(record);
        if (!changed.isEmpty()) {
            // Parts of the former content must not be joined with the new one, nor stay billed.
            QJsonObject failed = record;
            for (const QLatin1String& key : {EventRecord::UploadInfo, EventRecord::CloudId, EventRecord::UploadSize,
                                             EventRecord::DateModified, EventRecord::FileSize,
                                             EventRecord::TimeModified, EventRecord::Cleared})
                failed.remove(key);
            failed.insert(EventRecord::Id, id.toString());
            failed.insert(EventRecord::Status, EventRecord::StatusError);
            failed.insert(EventRecord::Message, changed);
            failed.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
            // The failure counts and is in the history at once; what became of the upload is
            // added to it once the provider answered.
            setEvent(failed);
            AbandonedUploads::abortLater({AbandonedUploads::Upload{record, failed, true}});
            ResumeStore::instance().remove({globalId.toString()});
            queue->finishItem(globalId);
            continue;
        }
        const int kind = record.value(EventRecord::Type).toString() == EventRecord::TypeMove ? 1 : 0;
        const QString path = record.value(EventRecord::Path).toString();
        const QJsonValue done = record.value(EventRecord::UploadSize);
        const quint64 uploadSize =
            done.isDouble() ? static_cast<quint64>(done.toDouble()) : done.toString().toULongLong();

        auto* operation = new UploadFileOperation(account->record().toVariantMap(), id,
                                                  record.value(EventRecord::CloudPath).toString(), QFileInfo(path),
                                                  kind, QString());
        operation->setUploadInfo(record.value(EventRecord::UploadInfo).toString().toUtf8());
        operation->setUploadSize(uploadSize);
        operation->setGlobalId(globalId);
        operation->setSource(record.value(EventRecord::Source).toString());
        operation->setStorageName(record.value(EventRecord::StorageName).toString());
        operation->setSize(QFileInfo(path).size());
        operation->setTargetId(cloudId);
        // Its record reaches the journal also when the queue lets it go before it starts (its
        // row was cancelled meanwhile): the resume data it carries would be lost with it.
        connect(operation, &Operation::sendEvent, this, &OperationManager::setEvent,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        takeOver(globalId, id, record);
        queue->registerOperation(globalId, id);
        enqueueOperation(operation);
    }
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
