#include "Models/CloudContent/azure.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

Azure::Azure(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

Azure::~Azure() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
