#pragma once

#include <QHash>
#include <QMutex>
#include <QUuid>

class QIODevice;

namespace NRQ {
namespace Cloud {

/// Caller devices registered under an id, so that a job (which travels as JSON)
/// can name the device a worker writes into. The registry never owns, opens or
/// closes a device.
class StreamManager
{
public:
    static StreamManager& instance();

    StreamManager();
    ~StreamManager();

    /// A new id for device; the null id (and nothing registered) for a null device.
    QUuid add(QIODevice* device);
    void remove(const QUuid& id);
    /// The device, or null for an unknown id.
    QIODevice* get(const QUuid& id) const;
    int count() const;

    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

private:
    QHash<QUuid, QIODevice*> m_streams;
    mutable QMutex m_mutex;
};

} // namespace Cloud
} // namespace NRQ
