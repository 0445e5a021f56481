// The new folder of the operation manager: a folder in the source pane's current
// folder, on the local disk directly or in an account as an empty folder object.

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/data.h"
#include "Core/Operation/failuretext.h"
#include "Core/Operation/nestedwait.h"
#include "Core/Operation/operationmanager.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// A typed name is one folder level: no separators, no "." or "..".
bool isPlainName(const QString& name)
{
    // Separators are refused because the name is joined onto the current path as it stands: "a/b"
    // would reach into another folder instead of naming one new level.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

} // namespace

// Takes over data: each path past the null check ends in its deleteLater(). The local branch makes
// the folder and its record right here, while the account branch hands the request to a pool
// thread and waits in a nested loop.
void OperationManager::createNewFolder(Data* data)
{
    if (!data)
        return;
    const QString name = data->newFolderName();
    if (data->sourceType() == Data::LocalVolume) {
        const QString path = data->sourcePath() + QLatin1Char('/') + name;
        // Only a folder counts as existing. A regular file of that name passes this test and makes
        // mkdir fail with EEXIST, which is then recorded as an error.
        if (QFileInfo(path).isDir()) {
            emit folderExist(name);
            data->deleteLater();
            return;
        }
        QJsonObject record;
        record.insert(EventRecord::Id, QUuid::createUuid().toString());
        record.insert(EventRecord::Path, path);
        record.insert(EventRecord::Type, EventRecord::TypeNewFolder);
        record.insert(EventRecord::IsFile, false);
        record.insert(EventRecord::DateTime,
                      QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh.mm.ss")));
        QPointer<MountPointManager> volumes = MountPointManager::instance();
        const QSharedPointer<MountPoint> volume =
            volumes ? volumes->mountPoint(data->sourceId()) : QSharedPointer<MountPoint>();
        if (volume) {
            record.insert(EventRecord::TargetName, volume->name());
            // Network is tested first, so a network volume is recorded as such whatever
            // isInternal() says.
            record.insert(EventRecord::Target, volume->isNetwork()    ? EventRecord::VolumeNetwork
                                               : volume->isInternal() ? EventRecord::VolumeLocal
                                                                      : EventRecord::VolumeExternal);
        }
        // mkdir makes a single level, so a missing parent is an error too, and the process umask
        // trims the 0777.
        const bool plain = isPlainName(name);
        // The reason is taken as mkdir returns, before anything else can touch errno.
        const int error = !plain ? 0 : ::mkdir(QFile::encodeName(path).constData(), 0777) == 0 ? 0 : errno;
        // A refused name never reaches mkdir and leaves error at 0, so both conditions are needed.
        if (!plain || error != 0) {
            const QString reason = !plain ? tr("the name is not a valid folder name") : systemReason(error);
            record.insert(EventRecord::Status, EventRecord::StatusError);
            record.insert(EventRecord::Message,
                          localFailure(path, QStringLiteral("New folder has not been created!"), reason));
            NrqDebug("SKV").error() << "New folder has not been created!" << path << reason;
        } else {
            record.insert(EventRecord::Status, EventRecord::StatusSuccess);
            record.insert(EventRecord::Message, QString());
        }
        // An error status also puts the record in the error list and emits addError().
        setEvent(record);
        emit createdFolder(path, 1);
    } else if (data->sourceType() == Data::StorageAccount) {
        // No separator is added before the name, unlike the local branch: "photos/" and "new" give
        // "photos/new/". The closing slash marks a folder and has to be there for the lookup in
        // the known names.
        QString key = data->sourcePath() + name + QLatin1Char('/');
        if (data->sourceKnownNames().contains(key)) {
            emit folderExist(name);
            data->deleteLater();
            return;
        }
        const QString container = data->sourceSettings().value(AccountKey::ContainerName).toString();
        // With container "box", "box/photos/new/" becomes "/photos/new/"; the leading slash stays.
        if (!container.isEmpty() && key.startsWith(container))
            key = key.mid(container.size());
        auto* call = new Cloud::CloudOperation(data->sourceSettings());
        QEventLoop loop;
        // Only this call's end closes the wait, not another request's completion.
        connect(call, &Cloud::CloudOperation::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(call, &Cloud::CloudOperation::sendEvent, this, &OperationManager::setEvent, Qt::QueuedConnection);
        connect(call, &Cloud::CloudOperation::finished, this, &OperationManager::completed, Qt::QueuedConnection);
        connect(call, &Cloud::CloudOperation::finished, call, &QObject::deleteLater, Qt::QueuedConnection);
        // Started only after the connections are made: a finished() sent earlier would be lost and
        // the loop below would never quit.
        QThreadPool::globalInstance()->start([call, key] { call->createFolder(key); });
        // Other queued calls of this thread can run during this wait. The call object may be
        // deleted by the time it returns, so it must not be used afterwards.
        execNested(loop);
        emit createdFolder(key, 2);
    }
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
