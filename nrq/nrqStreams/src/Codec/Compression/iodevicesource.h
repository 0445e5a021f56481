#pragma once

#include <QSharedPointer>

#include <boost/iostreams/categories.hpp>

#include <iosfwd>

class QIODevice;

namespace boost {
namespace iostreams {

/// A Boost.Iostreams input device over a QIODevice.
class IoDeviceSource
{
public:
    typedef char char_type;
    typedef source_tag category;

    explicit IoDeviceSource(QSharedPointer<QIODevice> device);

    /// At least one byte, or -1 at the device's end; a failed or stalled
    /// device throws NRQ::Stream::Exception::ErrorOperation.
    std::streamsize read(char* s, std::streamsize n);

private:
    QSharedPointer<QIODevice> m_device;
};

} // namespace iostreams
} // namespace boost
