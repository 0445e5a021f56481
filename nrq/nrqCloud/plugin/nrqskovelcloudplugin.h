#pragma once

#include "Foundation/Connection/icloudprivatefactoryplugin.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Root object of the provider plug-in: hands out the library's own private parts of the
/// provider connections. A provider that registered no private part gives null.
class NrqSkovelCloudPlugin : public QObject, public ICloudPrivateFactoryPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ICloudPrivateFactoryPlugin_iid)
    Q_INTERFACES(NRQ::Cloud::Api::ICloudPrivateFactoryPlugin)

public:
    explicit NrqSkovelCloudPlugin(QObject* parent = nullptr);
    ~NrqSkovelCloudPlugin() override;

    CloudAmazonS3Private* createAmazonS3(Type type) override;
    CloudAzureBlobPrivate* createAzureBlob() override;
    CloudGoogleStoragePrivate* createGoogleStorage() override;
    CloudAmazonS3LikePrivate* createAmazonS3Like(Type type) override;
    CloudOpenStackPrivate* createOpenStack() override;
    CloudBackBlazePrivate* createBackBlaze() override;
    StorageSftpPrivate* createStorageSftp() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
