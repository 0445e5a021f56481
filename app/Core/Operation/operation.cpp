#include "Core/Operation/operation.h"

#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/eventrecord.h"
#include "Operation/ioperation.h"

#include <QDateTime>
#include <QTime>
#include <QThreadPool>
#include <QtConcurrent>

#include <ctime>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// The local time of now as records carry it. Qt's local time checks the system's time zone
// file at every call; a copy of many small files makes one record per file.
QString localTimeText()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const time_t seconds = static_cast<time_t>(now / 1000);
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat);
    const QDateTime time(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::OffsetFromUTC,
                         static_cast<int>(local.tm_gmtoff));
    return time.toString(EventRecord::DateTimeFormat);
}

// Never destroyed, as the operation thread: an exit never waits for a copy to end.
QThreadPool& pool()
{
    static QThreadPool* threads = new QThreadPool;
    return *threads;
}

} // namespace

Operation::Operation(QObject* parent)
    : QThread(parent)
{
    m_event.insert(EventRecord::DateTime, localTimeText());
    connect(this, &Operation::finished, this, &Operation::onRemove);
    connect(this, &Operation::finished, this, &QObject::deleteLater);
}

Operation::~Operation()
{
    // finished() may come from the operation's own thread just before it ends.
    wait();
    waitPooled();
    QueueOperationManager* queue = QueueOperationManager::instance();
    queue->addOperationToQueue();
    queue->removeId(m_globalId, m_id);
}

void Operation::startPooled()
{
    // The manager runs at most the thread count + 1 at once: each gets a thread at once.
    // Read once: the count of cores is read from the system's files at each call.
    static const int cores = QThread::idealThreadCount();
    QThreadPool& threads = pool();
    const int wanted = qMax(cores, Settings::SettingsManager::instance().currentThreadCount() + 1);
    if (threads.maxThreadCount() < wanted)
        threads.setMaxThreadCount(wanted);
    m_pooled = QtConcurrent::run(&threads, [this] { run(); });
}

void Operation::waitPooled()
{
    // Only ever called once the work sent its end, so it runs or has run: nothing is
    // taken off the pool's queue to run here.
    m_pooled.waitForFinished();
}

QUuid& Operation::globalId()
{
    return m_globalId;
}

void Operation::setGlobalId(const QUuid& id)
{
    m_globalId = id;
}

QUuid& Operation::id()
{
    return m_id;
}

const QUuid& Operation::sourceId() const
{
    return m_sourceId;
}

void Operation::setSourceId(const QUuid& id)
{
    m_sourceId = id;
}

const QUuid& Operation::targetId() const
{
    return m_targetId;
}

void Operation::setTargetId(const QUuid& id)
{
    m_targetId = id;
}

qint64 Operation::size() const
{
    return m_size;
}

void Operation::setSize(qint64 size)
{
    m_size = size;
}

bool Operation::isMove() const
{
    return m_move;
}

void Operation::setMove(bool move)
{
    m_move = move;
}

bool Operation::isCancelled() const
{
    return m_cancelled.load();
}

const QJsonObject& Operation::event() const
{
    return m_event;
}

void Operation::onCancelOperation(QUuid globalId)
{
    if (globalId != m_globalId)
        return;
    m_cancelled.store(true);
    emit stop();
}

void Operation::onRemove()
{
    emit remove(m_globalId, m_id);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
