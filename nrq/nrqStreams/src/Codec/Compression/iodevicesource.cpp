#include "Codec/Compression/iodevicesource.h"

#include "Stream/sourcereader.h"

#include <QIODevice>

namespace boost {
namespace iostreams {

IoDeviceSource::IoDeviceSource(QSharedPointer<QIODevice> device)
    : m_device(std::move(device))
{
}

std::streamsize IoDeviceSource::read(char* s, std::streamsize n)
{
    // Boost takes 0 for "nothing yet" and stops short; only -1 is the end.
    const qint64 got = NRQ::Stream::SourceReader::readSome(*m_device, s, n);
    return got > 0 ? static_cast<std::streamsize>(got) : -1;
}

} // namespace iostreams
} // namespace boost
