#pragma once

#include <QString>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Retry budget of one logical request: ordinary and busy-server attempts are
/// counted apart, and each failed attempt sleeps a linearly growing pause.
class Retry
{
public:
    /// Takes the place of the sleep of one pause; gets the pause in milliseconds.
    using Pause = std::function<void(quint32 milliseconds)>;

    /// Pauses are in milliseconds; 0 takes the configured default.
    Retry(const QString& name, uint retryTimeout, uint specialRetryTimeout);

    /// Hands every later pause of this budget to the function instead of sleeping;
    /// counting and the log line stay as they are. A null function restores the sleep.
    void setPause(Pause pause);

    void retry();
    void specialRetry();
    void timeout(bool special) const;

    unsigned int retryCount() const;
    /// Retries counted by every budget on the calling thread so far: a job that reads it
    /// before and after a request learns whether the request was sent more than once.
    static quint64 retriesInThread();
    /// The longest an ordinary budget lasts: every pause, and each attempt up to the stall
    /// time-out without a byte moved.
    static qint64 longestMilliseconds();
    explicit operator bool() const;
    QString message() const;

private:
    quint32 m_retryCount = 0;
    quint32 m_specialRetryCount = 0;
    quint32 m_retryLimit;
    quint32 m_specialRetryLimit;
    quint32 m_retryTimeout;
    quint32 m_specialRetryTimeout;
    QString m_name;
    Pause m_pause;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
