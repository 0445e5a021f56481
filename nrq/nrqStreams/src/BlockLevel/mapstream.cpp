/*
 * Keeps a header at the front of the source and a run of records behind it. Records pass through
 * this stream's own readData() and writeData(), while the header goes straight to the source so
 * that it can be rewritten in place. A writer opens, adds records, updates the header fields and
 * closes; a reader opens and calls readRecord() up to blockCount() times, as revisionRange() does.
 */
#include "BlockLevel/mapstream.h"

#include "BlockLevel/mapstreamdata.h"
#include "BlockLevel/mapstreamheader.h"
#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

MapStream::MapStream(QSharedPointer<QIODevice> source, quint32 revision, QObject* parent)
    : IStream(std::move(source), parent)
    , m_header(std::make_unique<Header>())
{
    m_header->setRevison(revision);
}

MapStream::~MapStream()
{
    // An open writer puts its final header in place.
    if (isOpen())
        close();
}

bool MapStream::open(OpenMode mode)
{
    if (!IStream::open(mode))
        return false;
    // Tested first, so a mode with both flags writes a header and does not read one.
    if (mode & QIODevice::WriteOnly) {
        if (writeHeader())
            return true;
        // Marked closed so that the destructor does not call close() and try the header again.
        setOpenMode(QIODevice::NotOpen);
        return false;
    }
    if (mode & QIODevice::ReadOnly) {
        try {
            readHeader();
        } catch (...) {
            setOpenMode(QIODevice::NotOpen);
            throw;
        }
    }
    return true;
}

void MapStream::close()
{
    // Comes before IStream::close() and carries the fields that changed since open, such as the
    // length.
    if (isOpen() && (openMode() & QIODevice::WriteOnly))
        writeHeader();
    IStream::close();
}

bool MapStream::reset()
{
    if (!IStream::reset())
        return false;
    return readHeader();
}

bool MapStream::writeHeader()
{
    const QSharedPointer<QIODevice>& device = source();
    const qint64 position = device->pos();
    if (!device->seek(0)) {
        NrqDebug("NRS").error() << "on write map header";
        return false;
    }
    // operator<< throws for key padding that does not fit. This becomes false here, because
    // close() also runs from the destructor, where an escaping exception would end the program.
    try {
        QDataStream out(device.data());
        out << *m_header;
        if (out.status() != QDataStream::Ok) {
            NrqDebug("NRS").error() << "on write map header:" << device->errorString();
            return false;
        }
    } catch (const NRQ::Exception::Base& error) {
        NrqDebug("NRS").error() << "on write map header:" << error.message();
        return false;
    }
    // From position 0, as on a new map, the device stays just past the header, where the first
    // record belongs; at close it goes back to the end of the records.
    if (position != 0)
        device->seek(position);
    return true;
}

bool MapStream::readHeader()
{
    // Damage shows as an exception from operator>>, so the result is true whenever this returns.
    QDataStream in(source().data());
    in >> *m_header;
    return true;
}

MapStream::Header* MapStream::header() const
{
    return m_header.get();
}

Core::Compression::Algorithm MapStream::compressionAlgorith() const
{
    return m_header->compressionAlgorith();
}

Core::Encryption::Algorithm MapStream::encryptionAlgorith() const
{
    return m_header->encryptionAlgorithm();
}

void MapStream::setEncryptionAlgorithm(Core::Encryption::Algorithm algorithm)
{
    m_header->setEncryptionAlgorithm(algorithm);
}

quint8 MapStream::hashAlgorithm() const
{
    return m_header->hashAlgorithm();
}

quint32 MapStream::revision() const
{
    return m_header->revision();
}

quint64 MapStream::length() const
{
    return m_header->length();
}

quint32 MapStream::blockSize() const
{
    return m_header->blockSize();
}

const QByteArray& MapStream::keyPadding() const
{
    return m_header->keyPadding();
}

bool MapStream::setBlockSize(quint32 size)
{
    return m_header->setBlockSize(size);
}

quint64 MapStream::blockCount() const
{
    return m_header->blockCount();
}

bool MapStream::useCompression() const
{
    return m_header->compressionAlgorith() != Core::Compression::NoCompression;
}

bool MapStream::useEncryption() const
{
    return m_header->encryptionAlgorithm() != Core::Encryption::NoCipher;
}

MapStream::Data MapStream::readRecord()
{
    QDataStream in(this);
    Data record;
    in >> record;
    // One check covers the whole record, since a QDataStream keeps its first error status.
    if (in.status() != QDataStream::Ok)
        throw NRQ::Exception::InvalidData(
            QCoreApplication::translate("NRQ::Stream::BlockLevel::MapStream", "Map is truncated"));
    return record;
}

void MapStream::writeRecord(const Data& record)
{
    QDataStream out(this);
    out << record;
    if (out.status() != QDataStream::Ok)
        throw Exception::ErrorOperation(
            QCoreApplication::translate("NRQ::Stream::BlockLevel::MapStream", "Error on write map record: %1")
                .arg(source()->errorString()));
}

// The loop reads blockCount() records, so the map has to stand at its first one, as after open()
// or reset(); started later, readRecord() would meet the end of the map and throw. Afterwards the
// map stands past those records.
QMap<quint32, QList<Extensions::Range<quint64>>> MapStream::revisionRange(const QSharedPointer<MapStream>& map)
{
    QMap<quint32, QList<Extensions::Range<quint64>>> result;
    if (!map || !map->isOpen())
        return result;
    quint32 current = 0;
    Extensions::Range<quint64> range;
    range.includeEnd = false;
    bool started = false;
    for (quint64 i = 0; i < map->blockCount(); ++i) {
        const Data record = map->readRecord();
        if (!record.isUsed() || record.length() == 0)
            continue;
        // Revision 3 at offset 0 with length 100, then at offset 100 with length 50, becomes one
        // range from 0 to 150. A used record of another revision in between ends the run, an
        // unused one does not.
        if (started && record.revision() == current && record.offset() == range.end) {
            range.end += record.length();
            continue;
        }
        if (started)
            result[current].append(range);
        current = record.revision();
        range.begin = record.offset();
        range.end = record.offset() + record.length();
        started = true;
    }
    // The last run has no later record to close it.
    if (started)
        result[current].append(range);
    return result;
}

qint64 MapStream::readData(char* data, qint64 maxSize)
{
    return source()->read(data, maxSize);
}

qint64 MapStream::writeData(const char* data, qint64 maxSize)
{
    return source()->write(data, maxSize);
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
