#pragma once

#include "Foundation/cloudtype.h"

#include <QMutex>
#include <QPointer>

class QObject;

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudAmazonS3Private;
class CloudAmazonS3LikePrivate;
class CloudAzureBlobPrivate;
class CloudGoogleStoragePrivate;
class CloudBackBlazePrivate;
class CloudOpenStackPrivate;
class StorageSftpPrivate;
class ICloudPrivateFactoryPlugin;

/// Supplies the private parts of the provider connections: the library's own classes, or,
/// when the configuration asks for the provider plug-in, the plug-in's objects. Every
/// operation returns a new object owned by the caller and never null: it raises
/// Exception::InternalError instead.
class CloudPrivateFactory
{
public:
    static CloudPrivateFactory& instance()
    {
        static CloudPrivateFactory factory;
        return factory;
    }

    ~CloudPrivateFactory();

    CloudAmazonS3Private* createAmazonS3(Type type);
    CloudAmazonS3LikePrivate* createAmazonS3Like(Type type);
    CloudAzureBlobPrivate* createAzureBlob();
    CloudGoogleStoragePrivate* createGoogleStorage();
    CloudBackBlazePrivate* createBackBlaze();
    CloudOpenStackPrivate* createOpenStack();
    StorageSftpPrivate* createStorageSftp();

    /// Loads the plug-in once (folder and name from GlobalConfig); raises InternalError on failure.
    bool loadCustomCloudPlugin();

    CloudPrivateFactory(const CloudPrivateFactory&) = delete;
    CloudPrivateFactory& operator=(const CloudPrivateFactory&) = delete;

private:
    CloudPrivateFactory();

    /// The plug-in when the configuration asks for it (loading it first), else null.
    ICloudPrivateFactoryPlugin* requestedPlugin();

    QMutex m_mutex;
    bool m_loaded = false;
    ICloudPrivateFactoryPlugin* m_plugin = nullptr;
    // Guards the delete at exit in case Qt's library clean-up destroyed the root object first.
    QPointer<QObject> m_root;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
