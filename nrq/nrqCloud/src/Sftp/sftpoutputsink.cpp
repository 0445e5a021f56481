#include "Sftp/sftpoutputsink.h"

namespace NRQ {
namespace Cloud {
namespace Api {

SftpOutputSink::SftpOutputSink(QIODevice* target)
    : m_target(target)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool SftpOutputSink::isSequential() const
{
    return true;
}

qint64 SftpOutputSink::written() const
{
    return m_written;
}

qint64 SftpOutputSink::readData(char*, qint64)
{
    return -1;
}

qint64 SftpOutputSink::writeData(const char* data, qint64 length)
{
    if (!m_target)
        return -1;
    const qint64 taken = m_target->write(data, length);
    if (taken > 0)
        m_written += taken;
    return taken;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
