#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a Minio account; it behaves exactly like the base model.
class Minio : public CloudContentModel
{
    Q_OBJECT

public:
    Minio(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~Minio() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
