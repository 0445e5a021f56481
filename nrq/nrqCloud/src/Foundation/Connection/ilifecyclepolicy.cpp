#include "Foundation/Connection/ilifecyclepolicy.h"

namespace NRQ {
namespace Cloud {
namespace Api {

ILifecyclePolicy::ILifecyclePolicy() = default;

ILifecyclePolicy::~ILifecyclePolicy() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
