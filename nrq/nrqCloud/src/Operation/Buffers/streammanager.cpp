/*
 * Maps random ids to raw device pointers under one mutex; the lock covers the lookup and not the
 * use of the device, so whoever registers a device must keep it alive until its users are done.
 */
#include "Operation/Buffers/streammanager.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {

StreamManager& StreamManager::instance()
{
    static StreamManager registry;
    return registry;
}

StreamManager::StreamManager() = default;

StreamManager::~StreamManager()
{
    QMutexLocker locker(&m_mutex);
    m_streams.clear();
}

QUuid StreamManager::add(QIODevice* device)
{
    if (!device)
        return QUuid();
    // A device added twice gets two independent ids.
    const QUuid id = QUuid::createUuid();
    QMutexLocker locker(&m_mutex);
    m_streams.insert(id, device);
    return id;
}

void StreamManager::remove(const QUuid& id)
{
    QMutexLocker locker(&m_mutex);
    m_streams.remove(id);
}

QIODevice* StreamManager::get(const QUuid& id) const
{
    QMutexLocker locker(&m_mutex);
    return m_streams.value(id, nullptr);
}

int StreamManager::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_streams.size();
}

} // namespace Cloud
} // namespace NRQ
