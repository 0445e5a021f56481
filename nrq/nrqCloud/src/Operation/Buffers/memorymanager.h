#pragma once

#include "Operation/Buffers/sourcereader.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QUuid>

class QIODevice;

namespace NRQ {
namespace Cloud {

/// Part buffers in memory: the bytes of uploads and ranged downloads wait here while
/// jobs carry only their id. The total of all buffers stays within a byte budget; a
/// request that does not fit is refused with the null id and asked again later.
class MemoryManager
{
public:
    /// The process-wide store; its budget is the engine's memory setting at first use.
    static MemoryManager& instance();

    /// Largest single buffer, whatever the budget.
    static constexpr quint64 MaxBufferSize = quint64(1) << 30;

    explicit MemoryManager(quint64 limit);
    ~MemoryManager();

    /// Whether n more bytes fit the budget now.
    bool hasMemory(quint64 n) const;
    /// A new buffer with up to n bytes read from device; the budget is charged what
    /// was read. The read happens outside the store's lock. read, when given, tells
    /// whether the device ended or failed.
    QUuid tryAdd(quint64 n, QIODevice& device, SourceReader::Result* read = nullptr);
    /// A new buffer holding data (shared, not copied).
    QUuid add(const QByteArray& data);
    /// Frees a buffer and gives its bytes back to the budget.
    void remove(const QUuid& id);
    /// The buffer's bytes (shared), empty for an unknown id.
    QByteArray get(const QUuid& id) const;
    /// Whether the buffer exists, and its bytes into data when given.
    bool find(const QUuid& id, QByteArray* data = nullptr) const;
    /// A new buffer of n placeholder bytes for a download to fill.
    QUuid tryReserved(quint64 n);
    /// Replaces a buffer's bytes; the budget is charged the new size.
    bool setReserved(const QUuid& id, const QByteArray& data);

    quint64 limit() const;
    /// Bytes charged now.
    quint64 used() const;

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

private:
    bool fitsLocked(quint64 n) const;
    void releaseLocked(quint64 n);

    const quint64 m_limit;
    quint64 m_used = 0;
    QHash<QUuid, QByteArray> m_buffers;
    mutable QMutex m_mutex;
};

} // namespace Cloud
} // namespace NRQ
