/*
 * Keeps byte arrays under random ids and charges their sizes to m_used, with m_mutex guarding
 * both. tryAdd and add fill a buffer at once, while tryReserved creates one whose bytes
 * setReserved swaps in later; remove gives the charge back. The methods ending in Locked take no
 * lock themselves and need the caller to hold m_mutex.
 */
#include "Operation/Buffers/memorymanager.h"

#include "Operation/Buffers/sourcereader.h"
#include "Operation/Engine/operationmanager.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {

MemoryManager& MemoryManager::instance()
{
    static MemoryManager store(OperationManager::configuredMemoryUsed());
    return store;
}

MemoryManager::MemoryManager(quint64 limit)
    : m_limit(limit)
{
}

MemoryManager::~MemoryManager()
{
    QMutexLocker locker(&m_mutex);
    m_buffers.clear();
}

// With a limit of 100 and 90 used, n = 10 fits and n = 11 does not; with 120 used the middle test
// refuses before 100 - 120 is computed.
bool MemoryManager::fitsLocked(quint64 n) const
{
    // Written so the sum cannot wrap; used may exceed the limit after setReserved.
    return n <= MaxBufferSize && m_used <= m_limit && n <= m_limit - m_used;
}

void MemoryManager::releaseLocked(quint64 n)
{
    // Stops at 0, since an unsigned result below it would wrap to a huge charge.
    m_used = n > m_used ? 0 : m_used - n;
}

bool MemoryManager::hasMemory(quint64 n) const
{
    QMutexLocker locker(&m_mutex);
    return fitsLocked(n);
}

QUuid MemoryManager::tryAdd(quint64 n, QIODevice& device, SourceReader::Result* read)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!fitsLocked(n))
            return QUuid();
        // Held for the read, so the bytes cannot outgrow the budget meanwhile.
        m_used += n;
    }
    SourceReader::Result result = SourceReader::read(device, static_cast<qint64>(n));
    const QByteArray data = result.data;
    if (read)
        *read = std::move(result);
    const QUuid id = QUuid::createUuid();
    QMutexLocker locker(&m_mutex);
    // Swaps the reservation for the real size: n = 100 with 30 bytes read leaves a charge of 30. A
    // failed or empty read still gets an id, so the caller has to look at read for the outcome.
    releaseLocked(n);
    m_used += static_cast<quint64>(data.size());
    m_buffers.insert(id, data);
    return id;
}

QUuid MemoryManager::add(const QByteArray& data)
{
    QMutexLocker locker(&m_mutex);
    const quint64 n = static_cast<quint64>(data.size());
    if (!fitsLocked(n))
        return QUuid();
    const QUuid id = QUuid::createUuid();
    m_buffers.insert(id, data);
    m_used += n;
    return id;
}

void MemoryManager::remove(const QUuid& id)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_buffers.find(id);
    if (it == m_buffers.end())
        return;
    releaseLocked(static_cast<quint64>(it.value().size()));
    m_buffers.erase(it);
}

QByteArray MemoryManager::get(const QUuid& id) const
{
    QMutexLocker locker(&m_mutex);
    return m_buffers.value(id);
}

bool MemoryManager::find(const QUuid& id, QByteArray* data) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_buffers.constFind(id);
    if (it == m_buffers.constEnd())
        return false;
    if (data)
        *data = it.value();
    return true;
}

QUuid MemoryManager::tryReserved(quint64 n)
{
    QMutexLocker locker(&m_mutex);
    if (!fitsLocked(n))
        return QUuid();
    const QUuid id = QUuid::createUuid();
    // The cast to int holds because fitsLocked caps n at MaxBufferSize, 2^30.
    m_buffers.insert(id, QByteArray(static_cast<int>(n), '0'));
    m_used += n;
    return id;
}

bool MemoryManager::setReserved(const QUuid& id, const QByteArray& data)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_buffers.find(id);
    if (it == m_buffers.end())
        return false;
    // The budget is not asked here: the new bytes are taken even past the limit, and later
    // requests are refused until enough is freed.
    releaseLocked(static_cast<quint64>(it.value().size()));
    m_used += static_cast<quint64>(data.size());
    it.value() = data;
    return true;
}

quint64 MemoryManager::limit() const
{
    return m_limit;
}

quint64 MemoryManager::used() const
{
    QMutexLocker locker(&m_mutex);
    return m_used;
}

} // namespace Cloud
} // namespace NRQ
