/*
 * Serves each device read with one ranged download, so object data is fetched only when a reader
 * asks for it. open() makes the connection, which the stream owns until its destructor. readData()
 * turns the base class's position and object size into a range, copies the bytes and moves the
 * position on; before a successful open it yields 0 bytes.
 */
#include "Cloud/cloudsimplestream.h"

#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/jobdocument.h"

#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Stream {
namespace Cloud {

namespace {

void logRefusedConfig(const QVariantMap& config)
{
    NrqDebug("NRS").error() << "on create cloud api object for CloudSimpleStream";
    NrqDebug("NRS").debug() << "cloud config:" << NRQ::Cloud::JobDocument::logText(QJsonObject::fromVariantMap(config));
}

} // namespace

CloudSimpleStream::CloudSimpleStream(const QVariantMap& config, const QString& path, quint64 size, QObject* parent)
    : ICloudStream(config, path, size, parent)
{
}

CloudSimpleStream::~CloudSimpleStream()
{
    delete m_connection;
}

bool CloudSimpleStream::open(OpenMode mode)
{
    // The connection doubles as the mark of an earlier open; a refused configuration leaves it
    // null, so open() can be tried again.
    if (m_connection)
        return false;
    try {
        m_connection = NRQ::Cloud::Api::CloudFactory::create(config());
    } catch (const NRQ::Exception::Base& error) {
        // A provider that refuses the configuration by throwing is a refusal like a null answer.
        setErrorString(error.message());
        m_connection = nullptr;
    }
    if (!m_connection) {
        logRefusedConfig(config());
        return false;
    }
    return ICloudStream::open(mode);
}

qint64 CloudSimpleStream::readData(char* data, qint64 maxlen)
{
    if (!m_connection || position() >= objectSize() || maxlen <= 0)
        return 0;
    // Never past the object's last byte: a range beyond it is refused by some providers.
    const quint64 count = std::min<quint64>(quint64(maxlen), objectSize() - position());
    QVariantMap metadata;
    const QByteArray bytes = m_connection->download(containerName(), path(), qint64(position()), qint64(count - 1),
                                                    metadata, QUuid());
    // A reply longer than the range is cut to count, because data has room for maxlen bytes only.
    const qint64 got = std::min<qint64>(bytes.size(), qint64(count));
    // Bytes were still due here, so an empty reply is an error and not the end of the object.
    if (got == 0) {
        setErrorString(tr("The object %1 ends before its expected size %2").arg(path()).arg(objectSize()));
        NrqDebug("NRS").error() << "CloudSimpleStream: no data at position" << position() << "of" << path();
        return -1;
    }
    std::memcpy(data, bytes.constData(), size_t(got));
    // Advances by what arrived: with 100 bytes wanted and 60 received from position 0, the next
    // download starts at 60.
    setPosition(position() + quint64(got));
    return got;
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
