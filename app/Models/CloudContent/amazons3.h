#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a Amazon S3 account; it behaves exactly like the base model.
class AmazonS3 : public CloudContentModel
{
    Q_OBJECT

public:
    AmazonS3(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~AmazonS3() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
