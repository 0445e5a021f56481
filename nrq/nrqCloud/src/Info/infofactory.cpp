#include "Info/infofactory.h"

#include "Log/nrqdebug.h"

#include "Info/alibabacloud.h"
#include "Info/amazons3.h"
#include "Info/amazons3chinese.h"
#include "Info/amazons3like.h"
#include "Info/azureblob.h"
#include "Info/backblaze.h"
#include "Info/dreamobjects.h"
#include "Info/filesystem.h"
#include "Info/googlestorage.h"
#include "Info/hpcloud.h"
#include "Info/minio.h"
#include "Info/nrqzkamazons3.h"
#include "Info/nrqzkpellox.h"
#include "Info/nrqzkpelloxstage.h"
#include "Info/openstack.h"
#include "Info/oraclecloud.h"
#include "Info/pellox.h"
#include "Info/pelloxstage.h"
#include "Info/rackspace.h"
#include "Info/sftp.h"
#include "Info/softlayer.h"
#include "Info/thinkon.h"
#include "Info/verizon.h"

namespace NRQ {
namespace Cloud {
namespace Info {

InfoFactory::InfoFactory() = default;

InfoFactory::~InfoFactory() = default;

QSharedPointer<Base> InfoFactory::create(Type type)
{
    QSharedPointer<Base> record;
    switch (type) {
    case TypeFileSystem:
        record.reset(new FileSystem());
        break;
    case TypeAmazonS3:
        record.reset(new AmazonS3());
        break;
    case TypeAzureBlob:
        record.reset(new AzureBlob());
        break;
    case TypeOracleCloud:
        record.reset(new OracleCloud());
        break;
    case TypeRackspace:
        record.reset(new Rackspace());
        break;
    case TypeOpenstack:
        record.reset(new OpenStack(type));
        break;
    case TypeSoftLayer:
        record.reset(new SoftLayer());
        break;
    // HPHelion is served by the HPCloud record, which reports HPCloud.
    case TypeHPCloud:
    case TypeHPHelion:
        record.reset(new HPCloud());
        break;
    case TypeGoogleStorage:
        record.reset(new GoogleStorage());
        break;
    case TypeS3Compatible:
    case TypeScality:
    case TypeCloudian:
    case TypeAruba:
    case TypeTiscali:
    case TypeSeeweb:
    case TypeCenturyLink:
    case TypeDunkel:
    case TypeConnectria:
    case TypeHostEurope:
    case TypeGreenQloud:
    case TypeConstant:
    case TypeWebzilla:
        record.reset(new AmazonS3Like(type));
        break;
    case TypeDreamObjects:
        record.reset(new DreamObjects());
        break;
    case TypeThinkOn:
        record.reset(new ThinkOn());
        break;
    case TypeAmazonS3Chinese:
        record.reset(new AmazonS3Chinese());
        break;
    case TypeMinio:
        record.reset(new Minio());
        break;
    case TypeVerizon:
        record.reset(new Verizon());
        break;
    case TypePellox:
        record.reset(new Pellox());
        break;
    case TypeNrqZkPellox:
        record.reset(new NrqZkPellox());
        break;
    case TypeNrqZkPelloxStage:
        record.reset(new NrqZkPelloxStage());
        break;
    case TypePelloxStage:
        record.reset(new PelloxStage());
        break;
    case TypeAlibabaCloud:
        record.reset(new AlibabaCloud());
        break;
    case TypeBackBlaze:
        record.reset(new BackBlaze());
        break;
    case TypeNrqZkAmazonS3:
        record.reset(new NrqZkAmazonS3());
        break;
    case TypeSftp:
        record.reset(new Sftp(type));
        break;
    default:
        NrqDebug("NRC").warning() << "This cloud type dont support! type:" << cloudTypeName(type);
        break;
    }
    return record;
}

QSharedPointer<Base> InfoFactory::create(const QString& name)
{
    const Type type = cloudTypeFromName(name);
    if (type == TypeNone)
        return QSharedPointer<Base>();
    return create(type);
}

QSharedPointer<Base> InfoFactory::create(const QVariantMap& config)
{
    const auto it = config.constFind(Config::CloudType);
    if (it == config.constEnd())
        return QSharedPointer<Base>();
    return create(it.value().toString());
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
