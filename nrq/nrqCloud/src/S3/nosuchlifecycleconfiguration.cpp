#include "S3/nosuchlifecycleconfiguration.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

NoSuchLifecycleConfiguration::NoSuchLifecycleConfiguration(const QByteArray& data,
                                                           const QString& message)
    : Operation(404, data, message, false)
{
}

NoSuchLifecycleConfiguration::~NoSuchLifecycleConfiguration() = default;

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
