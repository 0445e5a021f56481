#include "Models/CloudContent/amazons3.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

AmazonS3::AmazonS3(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

AmazonS3::~AmazonS3() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
