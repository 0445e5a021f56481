#include "Info/verizon.h"

#include "Info/servicehosts.h"

namespace NRQ {
namespace Cloud {
namespace Info {

Verizon::Verizon()
    : AmazonS3Like(TypeVerizon)
{
    m_supportSignature = {V2, V4};
    m_defaultSignature = V2;
    m_defaultEndpoint = hostEndpoint(ServiceHost::Verizon);
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
