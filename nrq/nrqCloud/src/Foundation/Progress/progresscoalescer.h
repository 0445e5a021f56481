#pragma once

#include "Foundation/Utility/monotonicclock.h"

#include <QSharedPointer>
#include <QUuid>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Utility {

class ProgressReporter;

/// Gathers the byte increments of one transfer and reports them at most once per
/// 50 ms or per MiB, to the global totals and to the transfer's id; flush() sends
/// what is still held back, so the last count always arrives, and takeBack() lowers
/// the count again. One thread at a time.
class ProgressCoalescer
{
public:
    /// Receives one report: a null id addresses the global totals; negative increments
    /// take bytes back.
    using Sink = std::function<void(const QUuid& id, qint64 downloaded, qint64 uploaded)>;

    /// Reports through a ProgressReporter (whose constructor may throw nn::exception).
    explicit ProgressCoalescer(const QUuid& id = QUuid());
    /// Reports to the given sink and reads the given clock; empty ones take the defaults.
    ProgressCoalescer(const QUuid& id, MonotonicClock::Now clock, Sink sink);
    /// Flushes.
    ~ProgressCoalescer();

    /// Flushes the former transfer's rest, then reports for id from now on.
    void start(const QUuid& id);
    void add(quint64 downloaded, quint64 uploaded);
    /// Takes back bytes added before: first from what is still held back, which then
    /// never goes out, the rest at once as negative increments.
    void takeBack(quint64 downloaded, quint64 uploaded);
    void flush();

    /// Empty restores the steady clock.
    void setClock(MonotonicClock::Now clock);

    const QUuid& id() const;

    ProgressCoalescer(const ProgressCoalescer&) = delete;
    ProgressCoalescer& operator=(const ProgressCoalescer&) = delete;

    static constexpr qint64 IntervalMs = 50;
    static constexpr quint64 ByteStep = 1024 * 1024;

private:
    void send();

    QUuid m_id;
    MonotonicClock::Now m_clock;
    Sink m_sink;
    QSharedPointer<ProgressReporter> m_reporter;
    quint64 m_downloaded = 0;
    quint64 m_uploaded = 0;
    qint64 m_lastSent = 0;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
