#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a S3 Compatible account; it behaves exactly like the base model.
class AmazonS3Compatible : public CloudContentModel
{
    Q_OBJECT

public:
    AmazonS3Compatible(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~AmazonS3Compatible() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
