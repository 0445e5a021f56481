#include "S3/cloudalibaba.h"

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Connection/cloudprivatefactory.h"

namespace NRQ {
namespace Cloud {
namespace Api {

// https is already the connection's start value; a configuration's "UseSsl" replaces it.
CloudAlibaba::CloudAlibaba()
    : CloudAmazonS3Like(TypeAlibabaCloud, CloudPrivateFactory::instance().createAmazonS3Like(TypeAlibabaCloud))
{
    d_func()->setUsePathStyle(false);
}

CloudAlibaba::~CloudAlibaba() = default;

QJsonArray CloudAlibaba::delete_(const QString& container, const QJsonArray& objects)
{
    return deleteMultiple(container, objects);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
