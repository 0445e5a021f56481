#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a Pellox account; it behaves exactly like the base model.
class Pellox : public CloudContentModel
{
    Q_OBJECT

public:
    Pellox(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~Pellox() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
