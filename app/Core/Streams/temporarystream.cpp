/*
 * Lets another thread cut off a download's part file: stop() only raises an atomic flag, and the
 * next write, on the writer's own thread, closes the file.
 */
#include "Core/Streams/temporarystream.h"

#include <QFile>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

TemporaryStream::TemporaryStream(const QString& name, QObject* parent)
    : NRQ::Utility::TemporaryFile(name, parent)
{
}

void TemporaryStream::stop()
{
    m_stopped.exchange(true);
}

qint64 TemporaryStream::writeData(const char* data, qint64 size)
{
    if (!m_stopped.load() && QFile::exists(fileName()))
        return QFileDevice::writeData(data, size);
    close();
    return 0;
}

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
