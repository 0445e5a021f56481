/*
 * The constructor hands its three arguments straight to CloudContentModel, which reads what it
 * needs from the account, so this class adds no state.
 */
#include "Models/CloudContent/amazons3compatible.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

AmazonS3Compatible::AmazonS3Compatible(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

AmazonS3Compatible::~AmazonS3Compatible() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
