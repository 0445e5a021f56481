#include "nrqskovelcloudplugin.h"

#include "S3/Amazon/cloudamazons3private.h"
#include "S3/cloudamazons3likeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

NrqSkovelCloudPlugin::NrqSkovelCloudPlugin(QObject* parent)
    : QObject(parent)
{
}

NrqSkovelCloudPlugin::~NrqSkovelCloudPlugin() = default;

// Each operation builds the library's own class directly (never through the library's
// private-part factory, which would ask this plug-in again).

CloudAmazonS3Private* NrqSkovelCloudPlugin::createAmazonS3(Type type)
{
    return new CloudAmazonS3Private(type);
}

CloudAzureBlobPrivate* NrqSkovelCloudPlugin::createAzureBlob()
{
    return nullptr; // CloudAzureBlobPrivate: not built yet
}

CloudGoogleStoragePrivate* NrqSkovelCloudPlugin::createGoogleStorage()
{
    return nullptr; // CloudGoogleStoragePrivate: not built yet
}

CloudAmazonS3LikePrivate* NrqSkovelCloudPlugin::createAmazonS3Like(Type type)
{
    return new CloudAmazonS3LikePrivate(type);
}

CloudOpenStackPrivate* NrqSkovelCloudPlugin::createOpenStack()
{
    return nullptr; // CloudOpenStackPrivate: not built yet
}

CloudBackBlazePrivate* NrqSkovelCloudPlugin::createBackBlaze()
{
    return nullptr; // CloudBackBlazePrivate: not built yet
}

StorageSftpPrivate* NrqSkovelCloudPlugin::createStorageSftp()
{
    return nullptr; // StorageSftpPrivate: not built yet
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
