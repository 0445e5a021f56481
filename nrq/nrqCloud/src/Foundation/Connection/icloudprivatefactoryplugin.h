#pragma once

#include "Foundation/cloudtype.h"

#include <QtPlugin>

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudAmazonS3Private;
class CloudAzureBlobPrivate;
class CloudGoogleStoragePrivate;
class CloudAmazonS3LikePrivate;
class CloudOpenStackPrivate;
class CloudBackBlazePrivate;
class StorageSftpPrivate;

/// Interface of the provider plug-in's root object: it supplies the private parts of the
/// provider connections. The library calls the operations by their position, so the
/// declaration order must not change. Every result is a new object owned by the caller.
class ICloudPrivateFactoryPlugin
{
public:
    virtual ~ICloudPrivateFactoryPlugin() = default;

    virtual CloudAmazonS3Private* createAmazonS3(Type type) = 0;
    virtual CloudAzureBlobPrivate* createAzureBlob() = 0;
    virtual CloudGoogleStoragePrivate* createGoogleStorage() = 0;
    virtual CloudAmazonS3LikePrivate* createAmazonS3Like(Type type) = 0;
    virtual CloudOpenStackPrivate* createOpenStack() = 0;
    virtual CloudBackBlazePrivate* createBackBlaze() = 0;
    virtual StorageSftpPrivate* createStorageSftp() = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ

#define ICloudPrivateFactoryPlugin_iid "com.QuillmarshLab.Plugin.ICloudPrivateFactoryPlugin"

Q_DECLARE_INTERFACE(NRQ::Cloud::Api::ICloudPrivateFactoryPlugin, ICloudPrivateFactoryPlugin_iid)
