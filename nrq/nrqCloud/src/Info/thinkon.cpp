#include "Info/thinkon.h"

#include "Info/servicehosts.h"

namespace NRQ {
namespace Cloud {
namespace Info {

ThinkOn::ThinkOn()
    : AmazonS3Like(TypeThinkOn)
{
    m_supportSignature = {V2, V4};
    m_defaultSignature = V2;
    m_defaultEndpoint = hostEndpoint(ServiceHost::ThinkOn);
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
