// The factory methods of the one-job requests: account check, listings, deletes,
// container creation and archive restore.

#include "Operation/Engine/operationmanager.h"

#include "Foundation/Http/logmask.h"
#include "Operation/Account/checkconfig.h"
#include "Operation/Account/listcontainers.h"
#include "Operation/Account/listing.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/finalizedownloaded.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Container/createcontainer.h"
#include "Operation/Delete/deleteonce.h"
#include "Operation/Delete/deletetarget.h"
#include "Operation/Delete/multipledelete.h"
#include "Operation/Engine/factoryarguments.h"

#include <QJsonDocument>

namespace NRQ {
namespace Cloud {

namespace {

const QString PathInput = QStringLiteral("path");

// A record for a refusal's log line, secret-named fields masked.
QString logged(const QJsonObject& object)
{
    // Compact JSON keeps the record on one line of the log; an empty object gives {}. Only this
    // text is masked, and the operation receives the object unchanged.
    return Api::LogMask::body(QJsonDocument(object).toJson(QJsonDocument::Compact), 1024);
}

} // namespace

// The config is the one input, so an empty one is the only ground for refusal. As in the factories
// below, a refused request gives a null pointer and leaves the registry as it was.
QSharedPointer<IOperation> OperationManager::checkConfig(const QVariantMap& config)
{
    FactoryArguments arguments(QStringLiteral("checkConfig"));
    arguments.showConfig(config);
    if (!arguments.accept(!config.isEmpty()))
        return {};
    return registerOperation(new Operation::CheckConfig(config, nullptr));
}

QSharedPointer<IOperation> OperationManager::listContainers(const QVariantMap& config)
{
    FactoryArguments arguments(QStringLiteral("listContainers"));
    arguments.showConfig(config);
    if (!arguments.accept(!config.isEmpty()))
        return {};
    return registerOperation(new Operation::ListContainers(config, nullptr));
}

// prefix, marker, delimiter and maxCount are neither tested nor shown in the refusal; they reach
// the operation as given, empty strings and a zero count included. Only an empty config is
// refused.
QSharedPointer<IOperation> OperationManager::listing(const QVariantMap& config, const QString& prefix,
                                                     const QString& marker, const QString& delimiter, ushort maxCount)
{
    FactoryArguments arguments(QStringLiteral("listing"));
    arguments.showConfig(config);
    if (!arguments.accept(!config.isEmpty()))
        return {};
    return registerOperation(new Operation::Listing(config, prefix, marker, delimiter, maxCount, nullptr));
}

QSharedPointer<IOperation> OperationManager::deleteOnce(const QVariantMap& config, const QJsonObject& object)
{
    // The record is turned into its masked text before the test, since accept() needs the inputs
    // already shown when it refuses.
    FactoryArguments arguments(QStringLiteral("deleteOnce"));
    arguments.showConfig(config).show(QStringLiteral("object"), logged(object));
    // A record without a name would address the container itself.
    if (!arguments.accept(!config.isEmpty() && DeleteTarget::isNamed(object)))
        return {};
    return registerOperation(new Operation::DeleteOnce(config, object, nullptr));
}

QSharedPointer<IOperation> OperationManager::multipleDelete(const QVariantMap& config, const QJsonArray& objects)
{
    FactoryArguments arguments(QStringLiteral("multipleDelete"));
    // Shows the number of records rather than their content: a request with 500 records adds just
    // 500 to the log line.
    arguments.showConfig(config).show(QStringLiteral("objects"), objects.size());
    // An empty list is refused by its own test, because a check over all records says nothing
    // useful when there are none. One record that fails allNamed refuses the whole request, so of
    // three records with one unnamed none reaches an operation.
    if (!arguments.accept(!config.isEmpty() && !objects.isEmpty() && DeleteTarget::allNamed(objects)))
        return {};
    return registerOperation(new Operation::MultipleDelete(config, objects, nullptr));
}

// params is shown masked but not tested here, so an empty object goes on to the operation.
QSharedPointer<IOperation> OperationManager::createContainer(const QVariantMap& config, const QJsonObject& params)
{
    FactoryArguments arguments(QStringLiteral("createContainer"));
    arguments.showConfig(config).show(QStringLiteral("paramsObject"), logged(params));
    if (!arguments.accept(!config.isEmpty()))
        return {};
    return registerOperation(new Operation::CreateContainer(config, params, nullptr));
}

// The three archive requests are not tied together here: each call builds a new operation,
// registered under that operation's id, and the order of the calls is left to the caller. An empty
// path is refused in all three; options may be empty.
QSharedPointer<IOperation> OperationManager::archivePrepareForDownload(const QVariantMap& config, const QString& path,
                                                                       const QJsonObject& options)
{
    FactoryArguments arguments(QStringLiteral("archivePrepareForDownload"));
    arguments.showConfig(config).show(PathInput, path).show(QStringLiteral("options"), logged(options));
    if (!arguments.accept(!config.isEmpty() && !path.isEmpty()))
        return {};
    return registerOperation(new Operation::Archive::PrepareForDownload(config, path, options, nullptr));
}

QSharedPointer<IOperation> OperationManager::archiveCheckReadyForDownload(const QVariantMap& config,
                                                                          const QString& path)
{
    FactoryArguments arguments(QStringLiteral("archiveCheckReadyForDownload"));
    arguments.showConfig(config).show(PathInput, path);
    // Unlike the preparing request this one takes no options, so config and path are all that can
    // be refused.
    if (!arguments.accept(!config.isEmpty() && !path.isEmpty()))
        return {};
    return registerOperation(new Operation::Archive::CheckReadyForDownload(config, path, nullptr));
}

QSharedPointer<IOperation> OperationManager::archiveFinalizeDownloaded(const QVariantMap& config,
                                                                       const QString& path)
{
    FactoryArguments arguments(QStringLiteral("archiveFinalizeDownloaded"));
    arguments.showConfig(config).show(PathInput, path);
    if (!arguments.accept(!config.isEmpty() && !path.isEmpty()))
        return {};
    // The factory does not look for an earlier prepare or check on the same path; a filled config
    // and path are enough to register the operation.
    return registerOperation(new Operation::Archive::FinalizeDownloaded(config, path, nullptr));
}

} // namespace Cloud
} // namespace NRQ
