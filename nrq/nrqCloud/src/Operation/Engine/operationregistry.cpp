// The registry of operations and the factory methods that fill it.

#include "Operation/Engine/operationmanager.h"

#include "Log/nrqdebug.h"
#include "Operation/Download/download2stream.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Download/downloadblob2stream.h"
#include "Operation/Engine/factoryarguments.h"
#include "Operation/Link/signurl.h"
#include "Operation/Upload/uploademptyfolder.h"
#include "Operation/Upload/uploadonce.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

namespace NRQ {
namespace Cloud {

namespace {

// Shared by the factories below so that a refused path is logged under one name whichever request
// it came with.
const QString CloudPathInput = QStringLiteral("cloudPath");

// The last reference may go in an engine thread; the object is then deleted in its
// own thread, as Qt requires, whenever that thread still runs.
void deleteOperation(IOperation* operation)
{
    // thread() is null for an object bound to no thread, so owner is tested before isRunning() is
    // called on it. An operation whose last reference goes in its own thread takes the direct
    // delete.
    QThread* owner = operation->thread();
    if (owner && owner != QThread::currentThread() && QCoreApplication::instance() && owner->isRunning())
        operation->deleteLater();
    else
        delete operation;
}

} // namespace

// Takes ownership of the raw pointer: from here on only the shared pointer may free the operation.
// The registry keeps one reference and the caller gets another, so the operation lives until both,
// and any a task thread holds, are gone. An insert under an id already present replaces the
// earlier entry.
QSharedPointer<IOperation> OperationManager::registerOperation(IOperation* operation)
{
    // Wrapped before the lock is taken, so the operation is already owned if the insert throws.
    QSharedPointer<IOperation> pointer(operation, &deleteOperation);
    QMutexLocker locker(&m_registryMutex);
    m_registry.insert(operation->id(), pointer);
    return pointer;
}

QSharedPointer<IOperation> OperationManager::getOperation(const QUuid& id)
{
    // The copy is made under the lock, so a removeOperation that follows at once cannot free what
    // the caller just received. An unknown id gives a null pointer, which callers have to test.
    QMutexLocker locker(&m_registryMutex);
    return m_registry.value(id);
}

void OperationManager::removeOperation(const QUuid& id)
{
    NrqFullDebug trace("NRC", QStringLiteral("void NRQ::Cloud::OperationManager::removeOperation(const QUuid &)"));
    QSharedPointer<IOperation> dropped;
    {
        // take() gives a null pointer for an unknown id, so removing twice does nothing. Only the
        // registry's reference goes here; a task thread in the middle of a turn keeps its own and
        // finishes that turn on a live object.
        QMutexLocker locker(&m_registryMutex);
        dropped = m_registry.take(id);
    }
    // Dropped outside the lock: the operation's destructor may free buffers.
}

int OperationManager::operationCount()
{
    // Counts registered operations whatever their state: one is counted from its registration on,
    // before a task thread has taken it.
    QMutexLocker locker(&m_registryMutex);
    return m_registry.size();
}

// The pattern of all factories here: name the request, show its inputs, test them, then build and
// register. A refusal returns a null pointer and registers nothing. Success returns the registered
// operation, but this method puts no id on the task queue.
QSharedPointer<IOperation> OperationManager::upload(const QVariantMap& config, const QString& cloudPath,
                                                    const QVariantMap& metaData, QIODevice* device)
{
    FactoryArguments arguments(QStringLiteral("upload"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    // The tests run left to right and stop at the first that fails, so the device is looked at
    // only when config and path are filled. metaData is not tested and may be empty.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::readable(device)))
        return {};
    return registerOperation(new Operation::UploadOnce(config, cloudPath, metaData, device, nullptr));
}

QSharedPointer<IOperation> OperationManager::uploadEmptyFolder(const QVariantMap& config, const QString& cloudPath)
{
    FactoryArguments arguments(QStringLiteral("uploadEmptyFolder"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty()))
        return {};
    return registerOperation(new Operation::UploadEmptyFolder(config, cloudPath, nullptr));
}

QSharedPointer<IOperation> OperationManager::download2Stream(const QVariantMap& config, const QString& cloudPath,
                                                             QIODevice* device)
{
    FactoryArguments arguments(QStringLiteral("download2Stream"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    // The device is the target here, so it must be writable, where upload needs a readable one.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::writable(device)))
        return {};
    return registerOperation(new Operation::Download2Stream(config, cloudPath, device, nullptr));
}

QSharedPointer<IOperation> OperationManager::downloadBlob(const QVariantMap& config, const QString& cloudPath,
                                                          quint64 position, quint64 size)
{
    FactoryArguments arguments(QStringLiteral("downloadBlob"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    // position and size take no part in the test; they reach the operation as given, zero
    // included.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty()))
        return {};
    return registerOperation(new Operation::DownloadBlob(config, cloudPath, position, size, nullptr));
}

QSharedPointer<IOperation> OperationManager::downloadBlob2Stream(const QVariantMap& config,
                                                                 const QString& cloudPath, quint64 position,
                                                                 quint64 size, QIODevice* device)
{
    FactoryArguments arguments(QStringLiteral("downloadBlob2Stream"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::writable(device)))
        return {};
    return registerOperation(new Operation::DownloadBlob2Stream(config, cloudPath, position, size, device, nullptr));
}

QSharedPointer<IOperation> OperationManager::signUrl(const QVariantMap& config, const QString& cloudPath,
                                                     bool useSsl, const QDateTime& expires)
{
    FactoryArguments arguments(QStringLiteral("signUrl"));
    // The expiry is shown beside the path because it alone can cause the refusal.
    arguments.showConfig(config).show(CloudPathInput, cloudPath).show(QStringLiteral("expires"), expires);
    // The expiry is judged at this call only; a time that passes before the operation runs is not
    // noticed here.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::inFuture(expires)))
        return {};
    return registerOperation(new Operation::SignUrl(config, cloudPath, useSsl, expires, nullptr));
}

} // namespace Cloud
} // namespace NRQ
