/*
 * Keeps part-upload records in one shared object, by file id and then by connection id, locking
 * its mutex in each operation.
 */
#include "B2/b2uploadpartcache.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

B2UploadPartUrlCache& B2UploadPartUrlCache::instance()
{
    static B2UploadPartUrlCache cache;
    return cache;
}

QJsonObject B2UploadPartUrlCache::lookup(const QByteArray& fileId, const QUuid& connection) const
{
    QMutexLocker lock(&m_mutex);
    const auto file = m_records.constFind(fileId);
    // Returns a copy, which stays valid after the lock is released.
    return file == m_records.constEnd() ? QJsonObject() : file->value(connection);
}

void B2UploadPartUrlCache::store(const QByteArray& fileId, const QUuid& connection, const QJsonObject& record)
{
    QMutexLocker lock(&m_mutex);
    // Creates the file's inner map on first use; storing again for the same connection replaces
    // the record.
    m_records[fileId].insert(connection, record);
}

void B2UploadPartUrlCache::remove(const QByteArray& fileId)
{
    QMutexLocker lock(&m_mutex);
    m_records.remove(fileId);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
