#include "Models/CloudContent/minio.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace CloudContent {

Minio::Minio(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent)
    : CloudContentModel(account, accountId, parent)
{
}

Minio::~Minio() = default;

} // namespace CloudContent
} // namespace Models
} // namespace Skovel
} // namespace NRQ
