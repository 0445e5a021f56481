/*
 * Splits an object into consecutive byte ranges when constructed, downloads each into its own
 * temporary file after open(), and serves reads by mapping the position to a part file. Part
 * indexes tie everything together: they address m_parts, key the running operations, mark finished
 * parts and travel on each operation as a dynamic property. onOperationFinished() checks a part,
 * records it and drops its operation; once no operation is left, endIfDone() may announce the
 * data. A failed part does not stop the others, and finished parts are remembered, so a later
 * open() skips them.
 */
#include "Cloud/cloudpreparemultistream.h"

#include "Cloud/orphaneddownloads.h"
#include "Cloud/temporarypartfile.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QMap>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>

namespace NRQ {
namespace Stream {
namespace Cloud {

namespace {

using PartRange = Extensions::Range<quint64>;

// Both ends belong to the range: 0 to 10485759 is 10485760 bytes.
quint64 lengthOf(const PartRange& range)
{
    return range.end - range.begin + 1;
}

// The operation is let go at the next turn of the event loop, not inside its own
// finished() emission.
void releaseLater(QObject* context, const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    // The lambda's copy of the shared pointer keeps the operation alive until the queued call has
    // been delivered, or discarded along with its context.
    QMetaObject::invokeMethod(context, [operation] {}, Qt::QueuedConnection);
}

} // namespace

// Bookkeeping by part index. A part is in operations while its download is registered and moves to
// finishedParts only after its file was found complete; a failed part ends up in neither, which
// makes the next open() fetch it again.
class CloudPrepareMultiStream::PrivateObject
{
public:
    /// Name of the dynamic property that carries a part download's index.
    static const char* const PropertyIdx;

    /// Starts the download of one part into device; false when the engine refuses it.
    bool addOperation(const QVariantMap& config, const QString& path, int index, const PartRange& range,
                      QIODevice* device)
    {
        // The engine's range: the first byte and the distance to the last one.
        const QSharedPointer<NRQ::Cloud::IOperation> download =
            NRQ::Cloud::OperationManager::instance().downloadBlob2Stream(config, path, range.begin,
                                                                         range.end - range.begin, device);
        if (!download)
            return false;
        download->setProperty(PropertyIdx, index);
        operations.insert(index, download);
        download->exec();
        return true;
    }

    NRQ::Cloud::IOperation* operation(int index) const { return operations.value(index).data(); }

    /// Lets the engine drop the part's download; the operation is handed back.
    QSharedPointer<NRQ::Cloud::IOperation> removeOperation(int index)
    {
        // Taken out of the map before remove(), and returned so that the caller decides when the
        // last reference goes. An index without a download yields null.
        const QSharedPointer<NRQ::Cloud::IOperation> download = operations.take(index);
        if (download)
            download->remove();
        return download;
    }

    // Not empty means that part files may still be written to: open() then refuses to start, and
    // the destructor hands those files over instead of deleting them.
    QMap<int, QSharedPointer<NRQ::Cloud::IOperation>> operations;
    QSet<int> finishedParts;
};

const char* const CloudPrepareMultiStream::PrivateObject::PropertyIdx = "property_idx";
// 10 MiB, that is 10 * 1024 * 1024.
const quint64 CloudPrepareMultiStream::MinimumPartSize = 10485760;

CloudPrepareMultiStream::CloudPrepareMultiStream(const QVariantMap& config, const QString& path, quint64 size,
                                                 const QString& temporaryFileTemplate, quint64 partSize,
                                                 QObject* parent)
    : ICloudPrepareStream(config, path, size, temporaryFileTemplate, parent)
    , d(new PrivateObject)
    , m_partSize(choosePartSize(size, partSize))
{
    NrqDebug("NRS").debug() << "CloudPrepareMultiStream: set part size:" << m_partSize;
    // Needs m_partSize, which the initialiser list has set by now. Only the ranges are laid out
    // here; files and downloads wait for open().
    makeParts();
}

CloudPrepareMultiStream::~CloudPrepareMultiStream()
{
    QList<OrphanedDownloads::Download> running;
    for (auto it = d->operations.cbegin(); it != d->operations.cend(); ++it) {
        // The file goes along with its operation, because the engine may still write into it.
        // Clearing the pointer makes the delete loop below pass over it, so each file keeps
        // exactly one owner.
        running.append(qMakePair(it.value(), m_parts[it.key()].second));
        m_parts[it.key()].second = nullptr;
    }
    OrphanedDownloads::adopt(running);
    for (auto& part : m_parts)
        delete part.second;
    m_parts.clear();
    delete d;
}

// Decides how many parts there will be. With 4 threads, 100000000 bytes divide evenly into 4 parts
// of 25000000. 100000003 bytes do not, so the size is divided by 3: three parts of 33333334 and a
// fourth of 1 byte. Dividing by 4 there would have left a fifth part.
quint64 CloudPrepareMultiStream::choosePartSize(quint64 size, quint64 requested)
{
    if (requested == 0) {
        const quint64 threads = quint64(std::max(1, NRQ::Cloud::OperationManager::instance().threadCount()));
        if (size / threads < MinimumPartSize)
            return MinimumPartSize;
        // With threads - 1 parts of this size the rest makes one more part.
        return size % threads != 0 ? size / (threads - 1) : size / threads;
    }
    if (requested < MinimumPartSize) {
        NrqDebug("NRS").warning() << "CloudPrepareMultiStream: set default part size:" << MinimumPartSize;
        return MinimumPartSize;
    }
    return requested;
}

void CloudPrepareMultiStream::makeParts()
{
    // Every part ends inside the object: the last one at its last byte; an empty object has none.
    const quint64 size = objectSize();
    // Stepping by the smaller of part size and remaining bytes lands exactly on size and cannot
    // overflow, even for a huge part size. 25000000 bytes in parts of 10485760 give 0-10485759,
    // 10485760-20971519 and 20971520-24999999.
    for (quint64 begin = 0; begin < size; begin += std::min(m_partSize, size - begin)) {
        const quint64 last = begin + std::min(m_partSize, size - begin) - 1;
        m_parts.append(qMakePair(PartRange(begin, last), static_cast<QIODevice*>(nullptr)));
    }
}

quint64 CloudPrepareMultiStream::partSize() const
{
    return m_partSize;
}

QVector<Extensions::Range<quint64>> CloudPrepareMultiStream::partRanges() const
{
    QVector<PartRange> ranges;
    ranges.reserve(m_parts.size());
    for (const auto& part : m_parts)
        ranges.append(part.first);
    return ranges;
}

bool CloudPrepareMultiStream::open(OpenMode mode)
{
    // Restarting a part while its old download runs would put two writers on one file.
    if (!d->operations.isEmpty()) {
        NrqDebug("NRS").warning() << "CloudPrepareMultiStream: downloads of an earlier open still run:" << path();
        return false;
    }
    if (!ICloudStream::open(mode))
        return false;
    beginPreparation();
    for (int i = 0; i < m_parts.size(); ++i) {
        if (d->finishedParts.contains(i))
            continue;
        if (!startPart(i)) {
            // Parts started earlier in this loop keep running and stay registered, so another
            // open() is refused until they have finished.
            failPreparation();
            return false;
        }
    }
    // Needed when nothing was started, because the object is empty or all parts were finished
    // earlier: no finished() signal would arrive to announce the data.
    endIfDone();
    return true;
}

// Prepares the part's file, then starts the download into it. The first attempt creates the file;
// a retry reuses it after restart(), and the cast there relies on TemporaryPartFile::create()
// being the only source of these devices. On failure the reason is in errorString() for the file
// and engine errors.
bool CloudPrepareMultiStream::startPart(int index)
{
    auto& part = m_parts[index];
    const quint64 length = lengthOf(part.first);
    QString error;
    if (!part.second) {
        part.second = TemporaryPartFile::create(temporaryFileTemplate(), length, &error);
    } else if (!TemporaryPartFile::restart(*static_cast<QTemporaryFile*>(part.second), length, &error)) {
        // What a failed attempt left in the file is no part of the object.
        delete part.second;
        part.second = nullptr;
    }
    if (!part.second) {
        setErrorString(error);
        return false;
    }
    if (!d->addOperation(config(), path(), index, part.first, part.second)) {
        setErrorString(tr("The download of part %1 of %2 could not start").arg(index + 1).arg(path()));
        return false;
    }
    NRQ::Cloud::IOperation* download = d->operation(index);
    if (!download)
        return false;
    connect(download, SIGNAL(finished()), this, SLOT(onOperationFinished()));
    return true;
}

// Compares the file's size with the range, so a download that reports success but delivered too
// few or too many bytes does not count as finished.
bool CloudPrepareMultiStream::partComplete(int index) const
{
    const auto& part = m_parts.at(index);
    return part.second && quint64(part.second->size()) == lengthOf(part.first);
}

void CloudPrepareMultiStream::onOperationFinished()
{
    auto* download = qobject_cast<NRQ::Cloud::IOperation*>(sender());
    if (!download)
        return;
    const int index = download->property(PrivateObject::PropertyIdx).toInt();
    // A property that is missing reads as index 0, and an index can be used again by a later
    // download, so the sender must be the very operation registered for that part.
    if (d->operation(index) != download)
        return;
    const bool loaded = download->isComplite() && !download->isError();
    if (loaded && partComplete(index)) {
        d->finishedParts.insert(index);
    } else {
        NrqDebug("NRS").error() << "CloudPrepareMultiStream: on load prepare stream object";
        setErrorString(loaded ? tr("Part %1 of %2 is shorter than its range").arg(index + 1).arg(path())
                              : download->errorMessage());
        failPreparation();
    }
    // Must come before endIfDone(), which looks for an empty operations map; otherwise the last
    // part would never be seen as the last.
    releaseLater(this, d->removeOperation(index));
    endIfDone();
}

void CloudPrepareMultiStream::endIfDone()
{
    if (d->operations.isEmpty() && isOpen() && !readyToRead())
        emit readyRead();
}

// Fills the request across part borders. With parts of 10485760, a read of 100 bytes at 10485750
// takes 10 from part 0 and 90 from part 1. Returns 0 while the data is not ready or at the end of
// the object, and -1 only when not a single byte could be read.
qint64 CloudPrepareMultiStream::readData(char* data, qint64 maxlen)
{
    if (!readyToRead() || position() >= objectSize() || maxlen <= 0)
        return 0;
    const quint64 total = std::min<quint64>(quint64(maxlen), objectSize() - position());
    quint64 done = 0;
    while (done < total) {
        const quint64 at = position() + done;
        // Works because every part but the last has exactly m_partSize bytes. m_parts cannot be
        // empty here, since the position lies below the object's size.
        const int index = int(std::min<quint64>(at / m_partSize, quint64(m_parts.size() - 1)));
        const auto& part = m_parts.at(index);
        const quint64 want = std::min(total - done, part.first.end - at + 1);
        qint64 got = -1;
        if (part.second && part.first.contains(at) && part.second->seek(qint64(at - part.first.begin)))
            got = part.second->read(data + done, qint64(want));
        if (got <= 0) {
            // A part file shorter than its range: a failure, never a read that stops moving.
            setErrorString(tr("Part %1 of %2 cannot be read at %3").arg(index + 1).arg(path()).arg(at));
            NrqDebug("NRS").error() << "CloudPrepareMultiStream: on read part" << index + 1 << "at" << at;
            break;
        }
        done += quint64(got);
    }
    // After a partial failure the bytes already copied are still delivered; the next call then
    // starts at the failing byte and returns -1.
    setPosition(position() + done);
    return done > 0 ? qint64(done) : -1;
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
