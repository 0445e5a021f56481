#include "Info/hpcloud.h"

namespace NRQ {
namespace Cloud {
namespace Info {

// HPHelion accounts get this record too, so the type stays HPCloud.
HPCloud::HPCloud()
    : OpenStack(TypeHPCloud)
{
    m_supportAuthV1 = true;
    m_supportAuthV2 = true;
    m_supportAuthV3 = true;
    m_endpoints.clear();
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
