#include "Foundation/Connection/cloudfactory.h"

#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudtype.h"
#include "Local/cloudfilesystem.h"
#include "Log/nrqdebug.h"
#include "S3/Amazon/cloudamazons3.h"
#include "S3/Amazon/cloudamazons3chinese.h"
#include "S3/Amazon/cloudnrqzkamazons3.h"
#include "S3/cloudalibaba.h"
#include "S3/cloudamazons3like.h"
#include "S3/cloudpellox.h"
#include "S3/clouds3compatibleproviders.h"

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// One row per provider type. A row answering null names a connection class that is not
// built yet; it is reported like a type without a class.
IConnection* construct(Type type)
{
    switch (type) {
    case TypeFileSystem: return new CloudFileSystem();
    case TypeAmazonS3: return new CloudAmazonS3;
    case TypeAzureBlob: return nullptr; // CloudAzureBlob
    case TypeOracleCloud: return nullptr; // CloudOracle
    case TypeRackspace: return nullptr; // CloudRackspace
    case TypeOpenstack: return nullptr; // CloudOpenStack(TypeOpenstack)
    case TypeGoogleStorage: return nullptr; // CloudGoogleStorage
    case TypeSoftLayer: return nullptr; // CloudSoftLayer
    case TypeHPCloud: // CloudHPCloud reports TypeHPCloud for both
    case TypeHPHelion: return nullptr; // CloudHPCloud
    case TypeS3Compatible: return new CloudAmazonS3Like(TypeS3Compatible);
    case TypeScality: return new CloudScality;
    case TypeDreamObjects: return new CloudDreamObjects;
    case TypeCloudian: return new CloudCloudian;
    case TypeThinkOn: return new CloudThinkOn;
    case TypeAruba: return new CloudAruba;
    case TypeTiscali: return new CloudTiscali;
    case TypeSeeweb: return new CloudSeeweb;
    case TypeCenturyLink: return new CloudCenturyLink;
    case TypeAmazonS3Chinese: return new CloudAmazonS3Chinese;
    case TypeMinio: return new CloudMinio;
    case TypeDunkel: return new CloudDunkel;
    case TypeConnectria: return new CloudConnectria;
    case TypeHostEurope: return new CloudHostEurope;
    case TypeGreenQloud: return new CloudGreenQloud;
    case TypeConstant: return new CloudConstant;
    case TypeWebzilla: return new CloudWebzilla;
    case TypeVerizon: return new CloudVerizon;
    case TypePellox: return new CloudPellox;
    case TypeAlibabaCloud: return new CloudAlibaba;
    case TypeBackBlaze: return nullptr; // CloudBackBlaze
    case TypeSftp: return nullptr; // StorageSftp(TypeSftp)
    case TypeNrqZkPellox: return new CloudNrqZkPellox;
    case TypeNrqZkPelloxStage: return new CloudNrqZkPelloxStage;
    case TypePelloxStage: return new CloudPelloxStage;
    case TypeNrqZkAmazonS3: return new CloudNrqZkAmazonS3;
    default: return nullptr;
    }
}

} // namespace

CloudFactory::CloudFactory() = default;

CloudFactory::~CloudFactory() = default;

IConnection* CloudFactory::create(const QVariantMap& config)
{
    const auto it = config.constFind(Config::CloudType);
    if (it == config.constEnd())
        return nullptr;
    const Type type = cloudTypeFromName(it.value().toString());
    if (type == TypeNone)
        return nullptr;

    std::unique_ptr<IConnection> connection(construct(type));
    if (!connection) {
        NrqDebug("NRC").warning() << "This cloud type dont support! type:" << cloudTypeName(type);
        return nullptr;
    }
    if (!connection->setConfig(config))
        return nullptr;
    return connection.release();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
