/*
 * Turns a file's bytes into a revision, made of a map and a data stream, and turns revisions back
 * into the file. writeRevision() reads a data stream to its end and returns both parts; the map
 * can be passed to the next call as previousMap, so revisions must be written in order. rebuild()
 * takes one map with the data streams it names and needs the password they were written with.
 * recordsOf() shows a map's records without touching the data.
 */
#pragma once
// Writing and rebuilding revisions of the block-level format in the
// libnrqStreams tests, all in memory.

#include "streamtestsupport.h"

#include "BlockLevel/datastreamibb.h"
#include "BlockLevel/differentialfiledatastream.h"
#include "BlockLevel/differentialfilefromtemporaryrevisionstream.h"
#include "BlockLevel/mapstream.h"
#include "BlockLevel/mapstreamdata.h"
#include "BlockLevel/mapstreamheader.h"
#include "BlockLevel/revisionstream.h"

namespace NrqStreamTest {

// If opened is false, map and data are empty and error holds the reason. With opened true, error
// comes from reading the stream.
struct Revision
{
    QByteArray map;
    QByteArray data;
    bool opened = false;
    QString error;
};

struct RevisionOptions
{
    NRQ::Core::Compression::Algorithm compression = NRQ::Core::Compression::NoCompression;
    NRQ::Core::Encryption::Algorithm encryption = NRQ::Core::Encryption::NoCipher;
    QByteArray password = "password";
    bool ibb = false;
    // Bytes requested per read, 262144 by default; a test can lower it to read in small pieces.
    qint64 chunk = 1 << 18;
    quint32 blockSize = 0;  // 0: the default
};

// One revision of file: its map and data stream, written against previousMap
// (empty for the first revision).
inline Revision writeRevision(const QByteArray& file, const QByteArray& previousMap, const RevisionOptions& options,
                              QSharedPointer<QIODevice> source = {})
{
    using namespace NRQ::Stream::BlockLevel;
    auto mapBuffer = QSharedPointer<QBuffer>::create();
    auto out = QSharedPointer<MapStream>::create(mapBuffer, 1);
    if (options.blockSize)
        out->setBlockSize(options.blockSize);
    // Stays null for a first revision, which tells the data stream that there is no earlier map to
    // compare with.
    QSharedPointer<MapStream> in;
    if (!previousMap.isEmpty())
        in = QSharedPointer<MapStream>::create(bufferOver(previousMap, false), 0);
    // A source given by the caller is read instead of file, whose bytes are then ignored.
    if (!source)
        source = bufferOver(file, false);
    QScopedPointer<DataStream> stream;
    if (options.ibb)
        stream.reset(new DataStreamIbb(source, out, in, options.compression, options.encryption, options.password));
    else
        stream.reset(new DifferentialFileDataStream(source, out, in, options.compression, options.encryption,
                                                    options.password));
    Revision revision;
    revision.opened = stream->open(QIODevice::ReadOnly);
    if (!revision.opened) {
        revision.error = stream->errorString();
        return revision;
    }
    const ReadResult read = readToEnd(*stream, options.chunk);
    revision.data = read.data;
    revision.error = read.error;
    // The map is closed before its buffer is copied, so that anything written on closing is part
    // of the result.
    out->close();
    revision.map = mapBuffer->data();
    return revision;
}

inline QSharedPointer<NRQ::Stream::BlockLevel::MapStream> mapOver(const QByteArray& map)
{
    return QSharedPointer<NRQ::Stream::BlockLevel::MapStream>::create(bufferOver(map, false), 0);
}

// The file of a revision rebuilt from its map and the data streams it names.
inline ReadResult rebuild(const QByteArray& map, const QMap<quint32, QByteArray>& dataStreams,
                          const QByteArray& password, qint64 chunk = 1 << 18, bool sequential = false,
                          QString* openError = nullptr)
{
    using namespace NRQ::Stream::BlockLevel;
    QMap<quint32, QSharedPointer<QIODevice>> devices;
    for (auto it = dataStreams.cbegin(); it != dataStreams.cend(); ++it)
        devices.insert(it.key(), bufferOver(it.value(), false));
    QScopedPointer<RevisionStream> stream;
    if (sequential)
        stream.reset(new DifferentialFileFromTemporaryRevisionStream(mapOver(map), devices, password));
    else
        stream.reset(new RevisionStream(mapOver(map), devices, password));
    if (!stream->open(QIODevice::ReadOnly)) {
        // openError is set only when opening fails, which lets a caller tell this from a failure
        // while reading; the result reports both.
        if (openError)
            *openError = stream->errorString();
        ReadResult failed;
        failed.failed = true;
        failed.error = stream->errorString();
        return failed;
    }
    return readToEnd(*stream, chunk);
}

// A map that can't be opened gives an empty list, the same as a map without blocks.
inline QList<NRQ::Stream::BlockLevel::MapStream::Data> recordsOf(const QByteArray& map)
{
    auto stream = mapOver(map);
    QList<NRQ::Stream::BlockLevel::MapStream::Data> records;
    if (!stream->open(QIODevice::ReadOnly))
        return records;
    for (quint64 i = 0; i < stream->blockCount(); ++i)
        records.append(stream->readRecord());
    return records;
}

} // namespace NrqStreamTest
