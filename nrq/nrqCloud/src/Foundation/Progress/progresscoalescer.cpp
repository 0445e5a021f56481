#include "Foundation/Progress/progresscoalescer.h"

#include "Foundation/Progress/progressreporter.h"

namespace NRQ {
namespace Cloud {
namespace Utility {

ProgressCoalescer::ProgressCoalescer(const QUuid& id)
    : ProgressCoalescer(id, MonotonicClock::Now(), Sink())
{
}

ProgressCoalescer::ProgressCoalescer(const QUuid& id, MonotonicClock::Now clock, Sink sink)
    : m_id(id)
    , m_sink(std::move(sink))
{
    if (!m_sink) {
        m_reporter = QSharedPointer<ProgressReporter>::create();
        ProgressReporter* reporter = m_reporter.data();
        m_sink = [reporter](const QUuid& to, qint64 downloaded, qint64 uploaded) {
            reporter->increment(to, downloaded, uploaded);
        };
    }
    setClock(std::move(clock));
}

ProgressCoalescer::~ProgressCoalescer()
{
    try {
        flush();
    } catch (...) {
        // Progress is advisory; a channel error must not escape a destructor.
    }
}

void ProgressCoalescer::start(const QUuid& id)
{
    flush();
    m_id = id;
    m_lastSent = m_clock();
}

void ProgressCoalescer::add(quint64 downloaded, quint64 uploaded)
{
    m_downloaded += downloaded;
    m_uploaded += uploaded;
    if (m_downloaded + m_uploaded == 0)
        return;
    if (m_downloaded + m_uploaded >= ByteStep
        || m_clock() - m_lastSent >= IntervalMs * MonotonicClock::NanosecondsPerMillisecond)
        send();
}

void ProgressCoalescer::takeBack(quint64 downloaded, quint64 uploaded)
{
    const quint64 heldDownloaded = qMin(downloaded, m_downloaded);
    const quint64 heldUploaded = qMin(uploaded, m_uploaded);
    m_downloaded -= heldDownloaded;
    m_uploaded -= heldUploaded;
    downloaded -= heldDownloaded;
    uploaded -= heldUploaded;
    if (downloaded + uploaded == 0)
        return;
    const qint64 down = -static_cast<qint64>(downloaded);
    const qint64 up = -static_cast<qint64>(uploaded);
    m_sink(QUuid(), down, up);
    if (!m_id.isNull())
        m_sink(m_id, down, up);
}

void ProgressCoalescer::flush()
{
    if (m_downloaded + m_uploaded > 0)
        send();
}

void ProgressCoalescer::setClock(MonotonicClock::Now clock)
{
    m_clock = clock ? std::move(clock) : MonotonicClock::Now(&MonotonicClock::steadyNow);
    m_lastSent = m_clock();
}

const QUuid& ProgressCoalescer::id() const
{
    return m_id;
}

void ProgressCoalescer::send()
{
    const quint64 downloaded = m_downloaded;
    const quint64 uploaded = m_uploaded;
    // Cleared first: a sink that throws must not make the same bytes count twice.
    m_downloaded = 0;
    m_uploaded = 0;
    m_lastSent = m_clock();
    m_sink(QUuid(), static_cast<qint64>(downloaded), static_cast<qint64>(uploaded));
    if (!m_id.isNull())
        m_sink(m_id, static_cast<qint64>(downloaded), static_cast<qint64>(uploaded));
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
