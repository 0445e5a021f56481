#include "Operation/Upload/uploadauto.h"

#include "Foundation/Http/clientcurl.h"
#include "Info/infobase.h"
#include "Info/infofactory.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/sourcereader.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadmultipart.h"
#include "Operation/Upload/uploadonce.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Operation {

namespace {

quint64 chunkSizeOf(const QVariantMap& config)
{
    bool ok = false;
    const quint64 size = config.value(Config::ChunkSize).toULongLong(&ok);
    return ok ? size : 0;
}

quint64 memoryPartLimit()
{
    return std::min<quint64>(OperationManager::configuredMemoryUsed(), MemoryManager::MaxBufferSize);
}

// A child may be let go last in an engine thread; it is then deleted in its own thread.
void deleteChild(IUpload* child)
{
    QThread* owner = child->thread();
    if (owner && owner != QThread::currentThread() && QCoreApplication::instance() && owner->isRunning())
        child->deleteLater();
    else
        delete child;
}

} // namespace

UploadAuto::UploadAuto(const QVariantMap& cloudConfig, const QString& cloudPath, const QVariantMap& meta,
                       QIODevice* device, QObject* parent)
    : IUpload(OperationType::UploadAuto, cloudConfig, cloudPath, meta, device, parent)
    , m_uploadOnce(new UploadOnce(cloudConfig, cloudPath, meta, device, nullptr), &deleteChild)
    , m_uploadMultipart(new UploadMultipart(cloudConfig, cloudPath, meta, device, QByteArray(), nullptr),
                        &deleteChild)
{
    // The children's requests go out under this operation's id.
    m_uploadOnce->setTransferId(id());
    m_uploadMultipart->setTransferId(id());
}

UploadAuto::~UploadAuto() = default;

int UploadAuto::uploadType() const
{
    return m_uploadType.load();
}

QSharedPointer<IUpload> UploadAuto::uploadOnceOperation() const
{
    return m_uploadOnce;
}

QSharedPointer<IUpload> UploadAuto::uploadMultipartOperation() const
{
    return m_uploadMultipart;
}

void UploadAuto::cancel()
{
    QSharedPointer<IUpload> child;
    {
        QMutexLocker locker(&m_mutex);
        if (!markCancelled())
            return;
        child = chosen();
        if (!child) {
            // Nothing read, nothing sent.
            fail(ErrorCode::Terminated, cancelledText());
            return;
        }
    }
    // Outside this lock: the child's end reaches this operation directly.
    child->cancel();
}

QString UploadAuto::beforeBeginSent()
{
    const QSharedPointer<IUpload> child = chosen();
    return child ? child->beforeBeginSent() : QString();
}

bool UploadAuto::jobGoingOut(const QJsonObject& job)
{
    const QSharedPointer<IUpload> child = chosen();
    return child ? child->jobGoingOut(job) : true;
}

QJsonDocument UploadAuto::makeJob()
{
    {
        QMutexLocker locker(&m_mutex);
        if (isCancelled() && m_stage == Deciding)
            return QJsonDocument();
        if (m_stage == Deciding)
            return init();
        if (m_stage != Forwarding)
            return QJsonDocument();
    }
    // Outside this lock: the child may announce a new upload to direct receivers.
    return upload();
}

void UploadAuto::resultJob(const QJsonDocument& result)
{
    if (result.isNull() || !result.isObject())
        return;
    QSharedPointer<IUpload> child;
    {
        QMutexLocker locker(&m_mutex);
        if (m_stage != Forwarding)
            return;
        child = chosen();
    }
    // Outside this lock: the child may announce its upload id to direct receivers.
    if (child)
        child->resultJob(result);
}

QJsonDocument UploadAuto::init()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::UploadAuto::init()"));
    if (!decide())
        return QJsonDocument();
    m_stage = Forwarding;
    return QJsonDocument();
}

bool UploadAuto::decide()
{
    const quint64 chunkSize = chunkSizeOf(cloudConfig());
    const QSharedPointer<Info::Base> record = Info::InfoFactory::create(cloudConfig());
    const qint64 known = m_device ? SourceReader::remaining(*m_device) : -1;

    if (record && !record->supportMultipart()) {
        // The provider takes the caller's device as it is; a source of unknown size is
        // buffered by the single upload first, so the provider is told its real size.
        QUuid fake;
        if (known > 0)
            fake = TemporaryFileManager::instance().tryAddFake(known, m_device).first;
        choose(Single, fake);
        return true;
    }
    if (known > 0) {
        if (chunkSize != 0 && chunkSize < quint64(known)) {
            choose(Multipart, QUuid());
            return true;
        }
        // A single upload would copy a source this large into a part file first; the
        // worker reads it from the caller's device instead.
        QUuid fake;
        if (quint64(known) >= memoryPartLimit())
            fake = TemporaryFileManager::instance().tryAddFake(known, m_device).first;
        choose(Single, fake);
        return true;
    }
    if (chunkSize == 0) {
        choose(Single, QUuid());
        return true;
    }
    return decideUnknownSize(chunkSize);
}

bool UploadAuto::decideUnknownSize(quint64 chunkSize)
{
    if (!m_device || !m_device->isReadable()) {
        fail(ErrorCode::InvalidStream, QObject::tr("The source stream is not open for reading"));
        return false;
    }
    if (chunkSize < memoryPartLimit()) {
        SourceReader::Result read;
        const QUuid id = MemoryManager::instance().tryAdd(chunkSize, *m_device, &read);
        if (id.isNull())
            return false;
        if (read.failed) {
            MemoryManager::instance().remove(id);
            fail(ErrorCode::InvalidStream, QObject::tr("Error on read the source stream: %1").arg(read.error));
            return false;
        }
        const bool more = quint64(read.data.size()) == chunkSize && !read.ended;
        choose(more ? Multipart : Single, id);
        return true;
    }
    const TemporaryFileManager::Result added =
        TemporaryFileManager::instance().tryAdd(static_cast<qint64>(chunkSize), *m_device);
    if (added.first.isNull()) {
        if (!added.second.isEmpty())
            fail(Api::ClientCurl::Terminate.load() ? ErrorCode::Terminated : ErrorCode::Internal, added.second);
        return false;
    }
    const auto entry = TemporaryFileManager::instance().get(added.first);
    const bool more = entry && quint64(entry->size()) == chunkSize && !m_device->atEnd();
    choose(more ? Multipart : Single, added.first);
    return true;
}

void UploadAuto::choose(UploadType type, const QUuid& startPartId)
{
    m_uploadType.store(type);
    const QSharedPointer<IUpload> child = chosen();
    NrqDebug("NRC").debug() << "UploadAuto:" << (type == Multipart ? "multipart" : "single request")
                            << "path:" << m_cloudPath;
    if (!startPartId.isNull())
        child->setStartPartId(startPartId);
    // The child's end is known in the thread that asks for it (the task thread), with
    // its message: the upload ends there too, without waiting for the owner's loop.
    connect(child.data(), &IOperation::signalChangeState, this,
            [this](int state, const QString& message) { finishFromChild(state, message); },
            Qt::DirectConnection);
    connect(child.data(), SIGNAL(finished()), this, SLOT(onFinished()), Qt::QueuedConnection);
}

QSharedPointer<IUpload> UploadAuto::chosen() const
{
    switch (m_uploadType.load()) {
    case Single:
        return m_uploadOnce;
    case Multipart:
        return m_uploadMultipart;
    default:
        return QSharedPointer<IUpload>();
    }
}

QJsonDocument UploadAuto::upload()
{
    const QSharedPointer<IUpload> child = chosen();
    if (!child)
        return QJsonDocument();
    const QJsonDocument job = child->makeJob();
    if (job.isNull() || !job.isObject() || job.object().isEmpty())
        return QJsonDocument();
    // The task thread and the progress reports know this operation's id, not the child's.
    QJsonObject object = job.object();
    object.insert(JobKey::Id, id().toString());
    return QJsonDocument(object);
}

void UploadAuto::onFinished()
{
    const QSharedPointer<IUpload> child = chosen();
    if (child)
        finishFromChild(child->state(), child->errorMessage());
}

void UploadAuto::finishFromChild(int state, const QString& message)
{
    const QSharedPointer<IUpload> child = chosen();
    if (!child || (state != Done && state != Failed))
        return;
    if (m_childEndTaken.exchange(true))
        return;
    m_size = child->size();
    if (state == Failed) {
        fail(child->errorCode(), message);
        return;
    }
    m_info = child->info();
    changeState(Done, QString());
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
