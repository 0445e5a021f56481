// Archive-tier steps of Azure blobs: rehydration to the hot tier, the readiness check,
// and the way back into the archive tier.

#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include "Log/nrqdebug.h"

#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

void CloudAzureBlob::prepareForDownload(const QString& container, const QString& path, const QJsonObject&)
{
    setBlobTier(container, path, Hot);
}

bool CloudAzureBlob::checkReadyForDownload(const QString& container, const QString& path)
{
    CloudAzureBlobPrivate::Headers headers;
    const CloudAzureBlobPrivate::Reply reply = d->head(container, path, QUrlQuery(), headers);
    const QByteArray tier = reply.second.value(QByteArrayLiteral("x-ms-access-tier"));
    NrqDebug("NRC").debug() << "Blob access tier:" << QString::fromUtf8(tier);
    // The service reports "Archive" until the blob has moved to the hot tier.
    return tier != "Archive";
}

void CloudAzureBlob::finalizeDownloaded(const QString& container, const QString& path)
{
    setBlobTier(container, path, Archive);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
