#include "Info/sftp.h"

namespace NRQ {
namespace Cloud {
namespace Info {

Sftp::Sftp(Type type)
    : Base(type)
{
    m_supportEmptyFolder = true;
    m_supportMultipartThread = false;
    m_supportMultipart = false;
    m_minChunkSize = 1;
    m_maxChunkSize = Q_INT64_C(104857600);
    m_maxChunkCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 3;
}

Sftp::~Sftp() = default;

quint16 Sftp::defaultPort() const
{
    return 22;
}

bool Sftp::defaultKeepAlive() const
{
    return true;
}

bool Sftp::defaultUseProxy() const
{
    return true;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
