#include "Info/filesystem.h"

namespace NRQ {
namespace Cloud {
namespace Info {

FileSystem::FileSystem()
    : Base(TypeFileSystem)
{
    m_supportEmptyFolder = true;
    m_supportSignedUrl = true;
    // Parts are appended to one file in order, so they cannot run in parallel.
    m_supportMultipartThread = false;
    m_minChunkSize = 1;
    m_maxChunkSize = Q_INT64_C(104857600);
    m_maxChunkCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 3;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
