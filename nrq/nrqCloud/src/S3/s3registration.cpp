// Registers the S3-family provider types and private parts with the foundation's factories.

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "S3/Amazon/cloudamazons3.h"
#include "S3/Amazon/cloudamazons3chinese.h"
#include "S3/Amazon/cloudamazons3private.h"
#include "S3/Amazon/cloudnrqzkamazons3.h"
#include "S3/cloudalibaba.h"
#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/cloudpellox.h"
#include "S3/clouds3compatibleproviders.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

template <typename Connection>
void add(Type type)
{
    CloudFactory::registerType(type, [] { return new Connection; });
}

bool registerS3Family()
{
    CloudPrivateFactory& parts = CloudPrivateFactory::instance();
    parts.registerOwn<PartKind::AmazonS3>([](Type type) { return new CloudAmazonS3Private(type); });
    parts.registerOwn<PartKind::AmazonS3Like>([](Type type) { return new CloudAmazonS3LikePrivate(type); });

    CloudFactory::registerType(TypeS3Compatible, [] { return new CloudAmazonS3Like(TypeS3Compatible); });
    add<CloudAmazonS3>(TypeAmazonS3);
    add<CloudAmazonS3Chinese>(TypeAmazonS3Chinese);
    add<CloudNrqZkAmazonS3>(TypeNrqZkAmazonS3);
    add<CloudScality>(TypeScality);
    add<CloudDreamObjects>(TypeDreamObjects);
    add<CloudCloudian>(TypeCloudian);
    add<CloudThinkOn>(TypeThinkOn);
    add<CloudAruba>(TypeAruba);
    add<CloudTiscali>(TypeTiscali);
    add<CloudSeeweb>(TypeSeeweb);
    add<CloudCenturyLink>(TypeCenturyLink);
    add<CloudMinio>(TypeMinio);
    add<CloudDunkel>(TypeDunkel);
    add<CloudConnectria>(TypeConnectria);
    add<CloudHostEurope>(TypeHostEurope);
    add<CloudGreenQloud>(TypeGreenQloud);
    add<CloudConstant>(TypeConstant);
    add<CloudWebzilla>(TypeWebzilla);
    add<CloudVerizon>(TypeVerizon);
    add<CloudPellox>(TypePellox);
    add<CloudPelloxStage>(TypePelloxStage);
    add<CloudNrqZkPellox>(TypeNrqZkPellox);
    add<CloudNrqZkPelloxStage>(TypeNrqZkPelloxStage);
    add<CloudAlibaba>(TypeAlibabaCloud);
    return true;
}

const bool registered = registerS3Family();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
