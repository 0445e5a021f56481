#include "Info/minio.h"

namespace NRQ {
namespace Cloud {
namespace Info {

Minio::Minio()
    : AmazonS3Like(TypeMinio)
{
    m_supportSignature = {V2, V4};
    m_defaultSignature = V4;
    m_supportEmptyFolder = false;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
