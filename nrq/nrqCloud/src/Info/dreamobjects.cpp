#include "Info/dreamobjects.h"

#include "Info/servicehosts.h"

namespace NRQ {
namespace Cloud {
namespace Info {

DreamObjects::DreamObjects()
    : AmazonS3Like(TypeDreamObjects)
{
    m_supportSignature = {V2, V4};
    m_defaultSignature = V2;
    m_defaultEndpoint = hostEndpoint(ServiceHost::DreamObjects);
    m_maxFileSize = Q_INT64_C(10995116277760);
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
