#include "Core/Operation/abandoneduploads.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/operationmanager.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/filestore.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <QWaitCondition>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

const char* const FileName = "abandoned_uploads_VantixSkovel.json";

// Guards the file; one abort pass at a time.
QMutex& fileMutex()
{
    static QMutex mutex;
    return mutex;
}
QMutex& passMutex()
{
    static QMutex mutex;
    return mutex;
}

// Abort passes queued or running, for waitForAborts.
struct Passes
{
    QMutex mutex;
    QWaitCondition idle;
    int count = 0;
};
Passes& passes()
{
    static Passes value;
    return value;
}

QJsonArray readKept()
{
    QFile file(AbandonedUploads::filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool writeKept(const QJsonArray& records)
{
    const QString path = AbandonedUploads::filePath();
    QString error;
    if (path.isEmpty()
        || !FileStore::replace(path, QJsonDocument(records).toJson(QJsonDocument::Indented), 0600, &error)) {
        NrqDebug("SKV").error() << "Error on write abandoned uploads, path:" << path << "message:" << error;
        return false;
    }
    return true;
}

QString keyOf(const QJsonObject& record)
{
    return record.value(EventRecord::CloudId).toString() + QLatin1Char('|')
           + record.value(EventRecord::UploadInfo).toString();
}

// Only what the abort needs: no secret is kept here.
QJsonObject abortRecord(const QJsonObject& record)
{
    QJsonObject kept;
    for (const QLatin1String& key : {EventRecord::Id, EventRecord::Path, EventRecord::Type, EventRecord::CloudId,
                                     EventRecord::CloudPath, EventRecord::UploadInfo})
        kept.insert(key, record.value(key));
    return kept;
}

// Why the abort failed, or empty when the upload is gone from the provider; lasting
// is set when no later attempt can succeed.
QString abort(const QJsonObject& record, bool* lasting)
{
    *lasting = false;
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    const QSharedPointer<Account> account =
        accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
    if (!account) {
        *lasting = true;
        return QObject::tr("its storage account no longer exists");
    }
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    const int slash = cloudPath.indexOf(QLatin1Char('/'));
    const QString container = slash < 0 ? cloudPath : cloudPath.left(slash);
    const QString key = slash < 0 ? QString() : cloudPath.mid(slash);
    QVariantMap configuration = account->record().toVariantMap();
    configuration.insert(AccountKey::ContainerName, container);
    {
        // The provider completes the configuration for the container (region, endpoint).
        Cloud::CloudOperation check(configuration);
        check.checkConfig(container, configuration);
        configuration = check.settings();
    }
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(configuration));
    if (!connection)
        return QObject::tr("the storage provider cannot be reached");
    try {
        connection->abortMultipartUpload(container, key, record.value(EventRecord::UploadInfo).toString().toUtf8());
    } catch (const NRQ::Cloud::Api::Exception::MultipartInvalidUploadId&) {
        // Completed or aborted already: nothing is left to remove.
    } catch (const NRQ::Exception::Base& error) {
        return error.message().isEmpty() ? QObject::tr("the storage provider refused the request") : error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

QJsonObject failureRecord(const QJsonObject& record, const QString& cause, bool lasting)
{
    const QString path = record.value(EventRecord::Path).toString();
    QJsonObject failed;
    failed.insert(EventRecord::Id, QUuid::createUuid().toString());
    failed.insert(EventRecord::Path, path);
    failed.insert(EventRecord::IsFile, true);
    failed.insert(EventRecord::Type, record.value(EventRecord::Type).toString());
    failed.insert(EventRecord::Status, EventRecord::StatusError);
    failed.insert(EventRecord::Message,
                  (lasting ? QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: %3.")
                           : QObject::tr("The unfinished upload of %1 to %2 could not be removed from the storage: "
                                         "%3. It is tried again at the next start."))
                      .arg(path, record.value(EventRecord::CloudPath).toString(), cause));
    failed.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    return failed;
}

} // namespace

QString AbandonedUploads::filePath()
{
    const QString folder = AppPaths().logPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(FileName);
}

void AbandonedUploads::abortLater(const QList<QJsonObject>& records)
{
    if (records.isEmpty())
        return;
    {
        QMutexLocker locker(&fileMutex());
        QJsonArray kept = readKept();
        QSet<QString> known;
        for (const QJsonValue& value : qAsConst(kept))
            known.insert(keyOf(value.toObject()));
        for (const QJsonObject& record : records) {
            if (record.value(EventRecord::UploadInfo).toString().isEmpty() || known.contains(keyOf(record)))
                continue;
            known.insert(keyOf(record));
            kept.append(abortRecord(record));
        }
        writeKept(kept);
    }
    abortPendingLater();
}

void AbandonedUploads::abortPendingLater()
{
    {
        QMutexLocker locker(&passes().mutex);
        ++passes().count;
    }
    QThreadPool::globalInstance()->start([] {
        abortPending();
        QMutexLocker locker(&passes().mutex);
        if (--passes().count == 0)
            passes().idle.wakeAll();
    });
}

void AbandonedUploads::waitForAborts()
{
    QMutexLocker locker(&passes().mutex);
    while (passes().count > 0)
        passes().idle.wait(&passes().mutex);
}

void AbandonedUploads::abortPending()
{
    QMutexLocker pass(&passMutex());
    QJsonArray pending;
    {
        QMutexLocker locker(&fileMutex());
        pending = readKept();
    }
    if (pending.isEmpty())
        return;
    QSet<QString> done;
    QList<QJsonObject> failures;
    for (const QJsonValue& value : qAsConst(pending)) {
        const QJsonObject record = value.toObject();
        bool lasting = false;
        const QString cause = abort(record, &lasting);
        if (cause.isEmpty() || lasting)
            done.insert(keyOf(record));
        if (cause.isEmpty())
            continue;
        NrqDebug("SKV").warning() << "Unfinished upload not aborted:" << record.value(EventRecord::CloudPath).toString()
                                  << cause;
        failures.append(failureRecord(record, cause, lasting));
    }
    {
        // Records added meanwhile stay with the ones that failed.
        QMutexLocker locker(&fileMutex());
        QJsonArray kept;
        for (const QJsonValue& value : readKept()) {
            if (!done.contains(keyOf(value.toObject())))
                kept.append(value);
        }
        writeKept(kept);
    }
    // Through the manager: they count with this run's other failures (status bar, window title).
    OperationManager::reportEvents(failures);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
