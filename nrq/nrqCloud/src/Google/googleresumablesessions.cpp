/*
 * Keeps upload progress in one locked map: state() hands out a copy to work on without the lock,
 * and advance() writes the outcome back as a step relative to the offset then stored.
 */
#include "Google/googleresumablesessions.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

GoogleResumableSessions& GoogleResumableSessions::instance()
{
    static GoogleResumableSessions sessions;
    return sessions;
}

void GoogleResumableSessions::start(const QByteArray& uploadId)
{
    QMutexLocker lock(&m_mutex);
    m_states.insert(uploadId, State());
}

GoogleResumableSessions::State GoogleResumableSessions::state(const QByteArray& uploadId)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_states.find(uploadId);
    if (it == m_states.end())
        it = m_states.insert(uploadId, State());
    return it.value();
}

void GoogleResumableSessions::advance(const QByteArray& uploadId, quint64 sent, const QByteArray& pending)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_states.find(uploadId);
    // An advance arriving after remove() must not bring the upload back.
    if (it == m_states.end())
        return;
    // With 262144 held, sent 262144 gives 524288; sent 0 only swaps the pending bytes.
    it->offset += sent;
    it->pending = pending;
}

void GoogleResumableSessions::remove(const QByteArray& uploadId)
{
    QMutexLocker lock(&m_mutex);
    m_states.remove(uploadId);
}

bool GoogleResumableSessions::contains(const QByteArray& uploadId) const
{
    QMutexLocker lock(&m_mutex);
    return m_states.contains(uploadId);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
