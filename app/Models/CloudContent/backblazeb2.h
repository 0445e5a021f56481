#pragma once

#include "Models/cloudcontentmodel.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

/// The content model of a Backblaze B2 account; it behaves exactly like the base model.
class BackBlazeB2 : public CloudContentModel
{
    Q_OBJECT

public:
    BackBlazeB2(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~BackBlazeB2() override;
};

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
