#pragma once

#include "S3/cloudamazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Alibaba Cloud object storage: an S3 connection with the bucket in the host name, https
/// unless the account turns it off, and the multi-object delete behind the batch delete.
class CloudAlibaba : public CloudAmazonS3Like
{
public:
    CloudAlibaba();
    ~CloudAlibaba() override;

    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;
    using CloudAmazonS3Like::delete_;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
