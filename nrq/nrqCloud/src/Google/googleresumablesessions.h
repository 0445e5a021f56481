#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Where each Google resumable upload of this process stands, by upload id: the bytes
/// the service holds and the bytes taken from the caller but not sent yet. Shared by
/// every connection on every thread; the lock is held for one step, never during a
/// request. Kept in memory only: after a restart it is empty.
class GoogleResumableSessions
{
public:
    struct State
    {
        quint64 offset = 0;   // bytes the service holds: where the next range starts
        QByteArray pending;   // bytes held back, sent in front of the next ones
    };

    static GoogleResumableSessions& instance();

    /// A new upload: nothing sent, nothing held (replaces an entry of the same id).
    void start(const QByteArray& uploadId);
    /// The upload's state; an id not held is entered as a new upload first.
    State state(const QByteArray& uploadId);
    /// Adds sent to the offset and replaces the held bytes; nothing for an id not held.
    void advance(const QByteArray& uploadId, quint64 sent, const QByteArray& pending);
    void remove(const QByteArray& uploadId);
    bool contains(const QByteArray& uploadId) const;

    GoogleResumableSessions(const GoogleResumableSessions&) = delete;
    GoogleResumableSessions& operator=(const GoogleResumableSessions&) = delete;

private:
    GoogleResumableSessions() = default;

    mutable QMutex m_mutex;
    QHash<QByteArray, State> m_states;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
