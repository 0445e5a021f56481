/*
 * Downloads a whole object into one temporary file and serves reads from it once the download has
 * finished with the expected length. open() creates the file and starts the operation, and
 * onOperationFinished() either announces the data or drops the file and reports the failure. While
 * d->operation is set, a worker may be writing into m_file, so closing and deleting the file
 * depend on that pointer. Until readable() holds, the position and size read as 0 and seeking
 * fails.
 */
#include "Cloud/cloudpreparesimplestream.h"

#include "Cloud/orphaneddownloads.h"
#include "Cloud/temporarypartfile.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QTemporaryFile>

namespace NRQ {
namespace Stream {
namespace Cloud {

namespace {

// The operation is let go at the next turn of the event loop, not inside its own
// finished() emission.
void releaseLater(QObject* context, const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    // The captured shared pointer keeps the operation alive until the queued call is handled.
    QMetaObject::invokeMethod(context, [operation] {}, Qt::QueuedConnection);
}

} // namespace

class CloudPrepareSimpleStream::PrivateObject
{
public:
    /// The whole-object download into device; false when the engine refuses it.
    bool createOperation(const QVariantMap& config, const QString& path, QIODevice* device)
    {
        operation = NRQ::Cloud::OperationManager::instance().download2Stream(config, path, device);
        return !operation.isNull();
    }

    // Set from a successful open() until the finish handler resets it; close() and the destructor
    // take it as the sign that the file is still in use.
    QSharedPointer<NRQ::Cloud::IOperation> operation;
};

CloudPrepareSimpleStream::CloudPrepareSimpleStream(const QVariantMap& config, const QString& path, quint64 size,
                                                   const QString& temporaryFileTemplate, QObject* parent)
    : ICloudPrepareStream(config, path, size, temporaryFileTemplate, parent)
    , d(new PrivateObject)
{
}

CloudPrepareSimpleStream::~CloudPrepareSimpleStream()
{
    if (d->operation) {
        // File and operation are handed over together, as the download may outlive this stream.
        // With m_file cleared, the delete below does nothing.
        OrphanedDownloads::adopt({qMakePair(d->operation, static_cast<QIODevice*>(m_file))});
        m_file = nullptr;
    }
    delete m_file;
    delete d;
}

bool CloudPrepareSimpleStream::open(OpenMode mode)
{
    // One file per stream: a second open() is refused while a file exists. After a failed download
    // dropFile() has removed it, so this check no longer stands in the way.
    if (m_file)
        return false;
    QString error;
    m_file = TemporaryPartFile::create(temporaryFileTemplate(), objectSize(), &error);
    if (!m_file) {
        setErrorString(error);
        return false;
    }
    if (!ICloudStream::open(mode))
        return false;
    if (!d->createOperation(config(), path(), m_file)) {
        setOpenMode(QIODevice::NotOpen);
        return false;
    }
    beginPreparation();
    // Connected before exec(), so that a download finishing very quickly cannot signal before the
    // slot is listening.
    connect(d->operation.data(), SIGNAL(finished()), this, SLOT(onOperationFinished()));
    d->operation->exec();
    return true;
}

void CloudPrepareSimpleStream::close()
{
    // A worker thread writes into the file until the download has finished.
    if (m_file && !d->operation)
        m_file->close();
}

qint64 CloudPrepareSimpleStream::pos() const
{
    return readable() ? ICloudStream::pos() : 0;
}

qint64 CloudPrepareSimpleStream::size() const
{
    // The file's own size, which onOperationFinished() has compared with the object's size before
    // announcing the data.
    return readable() ? m_file->size() : 0;
}

bool CloudPrepareSimpleStream::seek(qint64 pos)
{
    return readable() && ICloudPrepareStream::seek(pos);
}

bool CloudPrepareSimpleStream::atEnd() const
{
    // False while the download runs, so a reader does not mistake "nothing here yet" for the end
    // of the data.
    return readable() && ICloudPrepareStream::atEnd();
}

bool CloudPrepareSimpleStream::reset()
{
    return readable() && ICloudPrepareStream::reset();
}

qint64 CloudPrepareSimpleStream::readData(char* data, qint64 maxlen)
{
    if (!readable() || maxlen <= 0)
        return 0;
    // The file keeps a position of its own; it is moved only when it differs from the stream's,
    // which spares a seek on consecutive reads.
    if (m_file->pos() != qint64(position()) && !m_file->seek(qint64(position()))) {
        setErrorString(m_file->errorString());
        return -1;
    }
    const qint64 got = m_file->read(data, maxlen);
    if (got < 0) {
        setErrorString(m_file->errorString());
        return -1;
    }
    // Advances by the bytes really read, so a short read continues at the right place.
    setPosition(position() + quint64(got));
    return got;
}

// The local copy keeps the operation alive after the member is reset. The reset comes first so
// that code reacting to readyRead() already finds the download finished and can, for instance,
// close() the file.
void CloudPrepareSimpleStream::onOperationFinished()
{
    const QSharedPointer<NRQ::Cloud::IOperation> operation = d->operation;
    if (!operation || sender() != operation.data())
        return;
    d->operation.reset();
    const bool loaded = operation->isComplite() && !operation->isError();
    // A download that reports success but wrote another length than the object's is no copy of it.
    const qint64 stored = m_file ? m_file->size() : -1;
    if (loaded && stored == qint64(objectSize())) {
        m_file->reset();
        emit readyRead();
    } else {
        // Two kinds of failure share this branch: a completed download of the wrong length gets a
        // message with both sizes, any other carries the engine's own message.
        const QString message = loaded ? tr("The object %1 has %2 bytes, expected %3")
                                             .arg(path())
                                             .arg(stored)
                                             .arg(objectSize())
                                       : operation->errorMessage();
        NrqDebug("NRS").error() << "on load data for stream:" << message;
        setErrorString(message);
        // Dropped before failPreparation(), so readable() is already false when the failure is
        // made known.
        dropFile();
        failPreparation();
    }
    operation->remove();
    releaseLater(this, operation);
}

bool CloudPrepareSimpleStream::readable() const
{
    // Both parts are needed: the prepared state says that the data is complete, and the pointer
    // guards the calls that go straight to m_file.
    return readyToRead() && m_file;
}

// Only to be called once d->operation has been reset, because a running download would go on
// writing into the deleted file.
void CloudPrepareSimpleStream::dropFile()
{
    if (!m_file)
        return;
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
