/*
 * Holds open uploads in one mutex-guarded hash and works out which part can enter the assembly
 * next. find hands out a copy, which goes stale once another thread alters the entry; change edits
 * the stored entry itself. Entries leave through take or a change callback that returns true.
 */
#include "Local/multipartregistry.h"

#include <QMutexLocker>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Api {

quint64 MultipartUpload::nextNumber() const
{
    return placed.isEmpty() ? 1 : placed.lastKey() + 1;
}

bool MultipartUpload::hasPlaceableWaiting() const
{
    // Keys are sorted, so the lowest decides: with 1 to 3 placed, a waiting 4 or repeated 2
    // qualifies, 5 alone does not.
    return !waiting.isEmpty() && waiting.firstKey() <= nextNumber();
}

MultipartRegistry& MultipartRegistry::instance()
{
    static MultipartRegistry registry;
    return registry;
}

QByteArray MultipartRegistry::insert(const MultipartUpload& upload)
{
    const QByteArray id = QUuid::createUuid().toByteArray();
    QMutexLocker lock(&m_mutex);
    m_uploads.insert(Key(upload.rootPath, id), upload);
    return id;
}

bool MultipartRegistry::adopt(const QByteArray& id, const MultipartUpload& upload)
{
    const Key key(upload.rootPath, id);
    QMutexLocker lock(&m_mutex);
    // Check and insertion share one lock, so when two threads adopt the same upload, the first
    // one's state stays.
    if (m_uploads.contains(key))
        return false;
    m_uploads.insert(key, upload);
    return true;
}

bool MultipartRegistry::find(const QString& root, const QByteArray& id, MultipartUpload& upload) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_uploads.constFind(Key(root, id));
    if (it == m_uploads.constEnd())
        return false;
    upload = *it;
    return true;
}

bool MultipartRegistry::take(const QString& root, const QByteArray& id, MultipartUpload& upload)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_uploads.find(Key(root, id));
    if (it == m_uploads.end())
        return false;
    upload = *it;
    m_uploads.erase(it);
    return true;
}

bool MultipartRegistry::change(const QString& root, const QByteArray& id,
                               const std::function<bool(MultipartUpload&)>& change)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_uploads.find(Key(root, id));
    if (it == m_uploads.end())
        return false;
    // The callback must not call the registry: the mutex is not recursive and would deadlock.
    if (change(*it))
        m_uploads.erase(it);
    return true;
}

int MultipartRegistry::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploads.size();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
