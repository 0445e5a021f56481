// The factory methods of the large transfers: multipart and automatic uploads, the
// automatic download and the stream copy.

#include "Operation/Engine/operationmanager.h"

#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Engine/factoryarguments.h"
#include "Operation/Transform/streamtransformation.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"

namespace NRQ {
namespace Cloud {

namespace {

const QString CloudPathInput = QStringLiteral("cloudPath");

} // namespace

// An accepted call yields a registered operation, a refused one a null pointer that the caller
// must test. uploadId and metaData take no part in the test and are not shown either.
QSharedPointer<IOperation> OperationManager::uploadMultipart(const QVariantMap& config, const QString& cloudPath,
                                                             const QVariantMap& metaData, QIODevice* device,
                                                             const QByteArray& uploadId)
{
    FactoryArguments arguments(QStringLiteral("uploadMultipart"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    // The tests run left to right and stop at the first that fails, so the device is looked at
    // only when config and path are both non-empty.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::readable(device)))
        return {};
    return registerOperation(new Operation::UploadMultipart(config, cloudPath, metaData, device, uploadId, nullptr));
}

// Applies the same tests as uploadMultipart, but has no upload id to hand on.
QSharedPointer<IOperation> OperationManager::uploadAuto(const QVariantMap& config, const QString& cloudPath,
                                                        const QVariantMap& metaData, QIODevice* device)
{
    FactoryArguments arguments(QStringLiteral("uploadAuto"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath);
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::readable(device)))
        return {};
    return registerOperation(new Operation::UploadAuto(config, cloudPath, metaData, device, nullptr));
}

QSharedPointer<IOperation> OperationManager::DownloadAuto2Stream(const QVariantMap& config, const QString& cloudPath,
                                                                 QIODevice* device, bool ranged, quint64 length,
                                                                 quint64 start)
{
    FactoryArguments arguments(QStringLiteral("DownloadAuto2Stream"));
    arguments.showConfig(config).show(CloudPathInput, cloudPath).show(QStringLiteral("ranged"), ranged);
    // These two labels differ from the parameter names: length is shown as "size" and start as
    // "position".
    arguments.show(QStringLiteral("size"), length).show(QStringLiteral("position"), start);
    // A range of no bytes has no last byte to ask for.
    if (!arguments.accept(!config.isEmpty() && !cloudPath.isEmpty() && FactoryArguments::writable(device)
                          && (!ranged || length > 0)))
        return {};
    // The constructor takes start before length, the reverse of this method's own parameters. Both
    // are quint64, so a swap would compile: length 10 with start 100 would turn into 100 bytes
    // from position 10.
    return registerOperation(
        new Operation::DownloadAuto2Stream(config, cloudPath, device, start, length, ranged, nullptr));
}

QSharedPointer<IOperation> OperationManager::streamTransformation(QIODevice* input, QIODevice* output,
                                                                  qint64 chunkSize)
{
    FactoryArguments arguments(QStringLiteral("streamTransformation"));
    arguments.show(QStringLiteral("chunkSize"), chunkSize);
    // The sign must be tested before the cast below: a chunkSize of -1 would become the largest
    // quint64, which StreamTransformation cuts to its MaxChunkSize of 64 MiB, so the bad value
    // would pass as a valid one.
    if (!arguments.accept(FactoryArguments::readable(input) && FactoryArguments::writable(output) && chunkSize > 0))
        return {};
    return registerOperation(new Operation::StreamTransformation(input, output, quint64(chunkSize), nullptr));
}

} // namespace Cloud
} // namespace NRQ
