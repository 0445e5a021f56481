/*
 * Presents an object of fixed size as a QIODevice and keeps the offset at which a subclass's
 * readData() fetches next. That offset, m_position, is separate from QIODevice's own position,
 * which follows the reader through the read-ahead buffer. seek() sets both once the device is
 * open, and a subclass moves the offset on with setPosition() after each fetch.
 */
#include "Cloud/icloudstream.h"

#include "Operation/Engine/enginenames.h"
#include "Stream/unsupportedoperation.h"

namespace NRQ {
namespace Stream {

ICloudStream::ICloudStream(const QVariantMap& config, const QString& path, quint64 size, QObject* parent)
    : QIODevice(parent)
    , m_config(config)
    , m_path(path)
    , m_size(size)
{
}

ICloudStream::~ICloudStream() = default;

bool ICloudStream::isSequential() const
{
    return false;
}

bool ICloudStream::open(OpenMode mode)
{
    if (mode != QIODevice::ReadOnly)
        Exception::UnsupportedOperation::raise("virtual bool NRQ::Stream::ICloudStream::open(QIODevice::OpenMode)");
    if (m_config.isEmpty())
        return false;
    QIODevice::open(QIODevice::ReadOnly);
    // QIODevice starts over at 0; a seek made before opening still holds.
    if (m_position != 0)
        QIODevice::seek(qint64(m_position));
    return true;
}

void ICloudStream::close()
{
}

qint64 ICloudStream::pos() const
{
    return QIODevice::pos();
}

qint64 ICloudStream::size() const
{
    return qint64(m_size);
}

bool ICloudStream::seek(qint64 pos)
{
    if (pos < 0 || quint64(pos) > m_size)
        return false;
    m_position = quint64(pos);
    // QIODevice can't seek while closed, so an earlier seek is only remembered here and open()
    // applies it.
    if (isOpen())
        QIODevice::seek(pos);
    return true;
}

bool ICloudStream::atEnd() const
{
    // Compares the reader's position, not m_position: after 10 bytes read from a 100-byte object
    // the read-ahead may have fetched all 100, yet 90 are still to come.
    return quint64(pos()) >= m_size;
}

bool ICloudStream::reset()
{
    // Names the class so that an override of seek() is not called.
    return ICloudStream::seek(0);
}

bool ICloudStream::canReadLine() const
{
    return false;
}

qint64 ICloudStream::writeData(const char*, qint64)
{
    Exception::UnsupportedOperation::raise("virtual qint64 NRQ::Stream::ICloudStream::writeData(const char *, qint64)");
}

const QVariantMap& ICloudStream::config() const
{
    return m_config;
}

const QString& ICloudStream::path() const
{
    return m_path;
}

QString ICloudStream::containerName() const
{
    return m_config.value(NRQ::Cloud::Config::ContainerName).toString();
}

quint64 ICloudStream::objectSize() const
{
    return m_size;
}

quint64 ICloudStream::position() const
{
    return m_position;
}

void ICloudStream::setPosition(quint64 position)
{
    m_position = position;
}

} // namespace Stream
} // namespace NRQ
