#include "Models/CloudContent/backblazeb2.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

BackBlazeB2::BackBlazeB2(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

BackBlazeB2::~BackBlazeB2() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
