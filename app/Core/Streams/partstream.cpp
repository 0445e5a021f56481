#include "Core/Streams/partstream.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

PartStream::PartStream(const QString& path, QObject* parent)
    : QFile(path, parent)
{
}

bool PartStream::openAt(qint64 offset)
{
    // ReadWrite keeps the bytes of the other parts (WriteOnly would cut the file).
    if (!open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
    if (!seek(offset)) {
        close();
        return false;
    }
    return true;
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
    return QFile::writeData(data, size);
}

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
