/*
 * Keeps one queue row's identity and state, and asks the queue for its byte counts whenever they
 * are read. Path, id, kind and the folder flag are fixed at construction and read without the
 * lock, while the mutex guards the name, the state flags and the numbers. size() stores the total
 * it receives, which storedSize() still returns once the row has stopped.
 */
#include "Models/queueitem.h"

#include "Core/Operation/queueoperationmanager.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::Operation::QueueOperationManager;

QueueItem::QueueItem(const QString& path, const QUuid& globalId, quint64 size, int kind, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_globalId(globalId)
    , m_size(size)
    , m_kind(kind)
{
    // A cloud folder is known by its trailing slash, a local one by a single look at the disk; for
    // other kinds the flag stays false.
    if (kind == 2)
        m_isFolder = path.endsWith(QLatin1Char('/'));
    else if (kind == 1)
        m_isFolder = QFileInfo(path).isDir();
}

QueueItem::~QueueItem()
{
    // Emitted here, before the QObject part is destroyed, so a directly connected receiver can
    // still use the item.
    emit remove();
}

QString QueueItem::name()
{
    QMutexLocker locker(&m_mutex);
    if (m_kind == 1) {
        m_name = QFileInfo(m_path).fileName();
    } else if (m_kind == 2) {
        if (m_isFolder) {
            // The trailing slash leaves an empty last section: "a/b/" splits into "a", "b" and "",
            // so the name is the one before the last.
            const QStringList sections = m_path.split(QLatin1Char('/'));
            m_name = sections.size() >= 2 ? sections.at(sections.size() - 2) : QString();
        } else {
            m_name = QFileInfo(m_path).fileName();
        }
    }
    return m_name;
}

quint64 QueueItem::processedSize()
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    if (!queue->isRunning(m_globalId))
        return 0;
    // The queue is asked before the mutex is taken, so the item's lock is not held during that
    // call.
    const QueueProgress::Bytes bytes = queue->rowProgress(m_globalId);
    QMutexLocker locker(&m_mutex);
    m_processed = bytes.done;
    return m_processed;
}

quint64 QueueItem::size()
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    if (!queue->isRunning(m_globalId))
        return 0;
    const QueueProgress::Bytes bytes = queue->rowProgress(m_globalId);
    QMutexLocker locker(&m_mutex);
    // Until a transfer has registered, the known size stays; taking the total then would overwrite
    // it.
    if (bytes.found)
        m_size = bytes.total;
    return m_size;
}

quint64 QueueItem::storedSize() const
{
    QMutexLocker locker(&m_mutex);
    return m_size;
}

bool QueueItem::isFolder() const
{
    return m_isFolder;
}

bool QueueItem::isCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

bool QueueItem::isInterrupted() const
{
    QMutexLocker locker(&m_mutex);
    return m_interrupted;
}

bool QueueItem::isMove() const
{
    QMutexLocker locker(&m_mutex);
    return m_move;
}

const QString& QueueItem::path() const
{
    return m_path;
}

const QUuid& QueueItem::globalId() const
{
    return m_globalId;
}

const QJsonArray& QueueItem::uploadInfo() const
{
    return m_uploadInfo;
}

int QueueItem::kind() const
{
    return m_kind;
}

void QueueItem::setCancelled(bool cancelled)
{
    QMutexLocker locker(&m_mutex);
    m_cancelled = cancelled;
}

void QueueItem::setInterrupted(bool interrupted)
{
    QMutexLocker locker(&m_mutex);
    m_interrupted = interrupted;
}

void QueueItem::setMove(bool move)
{
    QMutexLocker locker(&m_mutex);
    m_move = move;
}

void QueueItem::setUploadInfo(const QJsonArray& records)
{
    m_uploadInfo = records;
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
