#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a Azure Blob account; it behaves exactly like the base model.
class Azure : public CloudContentModel
{
    Q_OBJECT

public:
    Azure(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~Azure() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
