#include "Core/Streams/partstream.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

PartStream::PartStream(const QString& path, QObject* parent)
    : QFile(path, parent)
{
}

bool PartStream::openAt(qint64 offset, qint64 length)
{
    m_offset = offset;
    m_length = length;
    // ReadWrite keeps the bytes of the other parts (WriteOnly would cut the file).
    if (!open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
    if (!seek(offset)) {
        close();
        return false;
    }
    return true;
}

bool PartStream::isComplete() const
{
    return !m_overran.load() && (m_length < 0 || pos() == m_offset + m_length);
}

bool PartStream::overran() const
{
    return m_overran.load();
}

void PartStream::stop()
{
    m_stopped.store(true);
}

qint64 PartStream::writeData(const char* data, qint64 size)
{
    // Nothing written: the engine's job ends as an interrupted write.
    if (m_stopped.load())
        return 0;
    if (m_length < 0)
        return QFile::writeData(data, size);
    const qint64 room = m_offset + m_length - pos();
    if (room <= 0 && size > 0) {
        m_overran.store(true);
        setErrorString(tr("The storage sent more bytes than the %1 of this part").arg(m_length));
        return -1;
    }
    return QFile::writeData(data, qMin(size, room));
}

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
