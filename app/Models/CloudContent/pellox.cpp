#include "Models/CloudContent/pellox.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

Pellox::Pellox(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

Pellox::~Pellox() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
