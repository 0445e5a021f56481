#include "Foundation/Connection/icloud.h"

namespace NRQ {
namespace Cloud {
namespace Api {

ICloud::ICloud(Type type)
    : IConnection(type)
{
}

ICloud::~ICloud() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
