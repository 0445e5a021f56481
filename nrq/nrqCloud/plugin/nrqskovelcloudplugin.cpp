/*
 * Passes each request for a provider's private part on to the process-wide CloudPrivateFactory,
 * naming the wanted part by a PartKind and a connection type. The plug-in keeps no state of its
 * own, so its operations can be called in any order.
 */
#include "nrqskovelcloudplugin.h"

#include "Foundation/Connection/cloudprivatefactory.h"

namespace NRQ {
namespace Cloud {
namespace Api {

NrqSkovelCloudPlugin::NrqSkovelCloudPlugin(QObject* parent)
    : QObject(parent)
{
}

NrqSkovelCloudPlugin::~NrqSkovelCloudPlugin() = default;

// Each operation asks for the library's own part (never through the factory's create
// operations, which would ask this plug-in again).

CloudAmazonS3Private* NrqSkovelCloudPlugin::createAmazonS3(Type type)
{
    // This kind takes its type from the caller, as the S3-like one does, so the factory can tell
    // connections of the same kind apart.
    return CloudPrivateFactory::instance().own<PartKind::AmazonS3>(type);
}

CloudAzureBlobPrivate* NrqSkovelCloudPlugin::createAzureBlob()
{
    // The interface passes no type here, so the kind's single type constant is given.
    return CloudPrivateFactory::instance().own<PartKind::AzureBlob>(TypeAzureBlob);
}

CloudGoogleStoragePrivate* NrqSkovelCloudPlugin::createGoogleStorage()
{
    return CloudPrivateFactory::instance().own<PartKind::GoogleStorage>(TypeGoogleStorage);
}

CloudAmazonS3LikePrivate* NrqSkovelCloudPlugin::createAmazonS3Like(Type type)
{
    return CloudPrivateFactory::instance().own<PartKind::AmazonS3Like>(type);
}

CloudOpenStackPrivate* NrqSkovelCloudPlugin::createOpenStack()
{
    return CloudPrivateFactory::instance().own<PartKind::OpenStack>(TypeOpenstack);
}

CloudBackBlazePrivate* NrqSkovelCloudPlugin::createBackBlaze()
{
    return CloudPrivateFactory::instance().own<PartKind::BackBlaze>(TypeBackBlaze);
}

StorageSftpPrivate* NrqSkovelCloudPlugin::createStorageSftp()
{
    return CloudPrivateFactory::instance().own<PartKind::StorageSftp>(TypeSftp);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
