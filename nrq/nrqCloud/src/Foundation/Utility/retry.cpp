#include "Foundation/Utility/retry.h"

#include "Config/globalconfig.h"
#include "Foundation/Utility/callstop.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

thread_local quint64 threadRetries = 0;

} // namespace

Retry::Retry(const QString& name, uint retryTimeout, uint specialRetryTimeout)
    : m_retryLimit(Core::GlobalConfig::instance().retryCount())
    , m_specialRetryLimit(Core::GlobalConfig::instance().specialRetryCount())
    , m_retryTimeout(retryTimeout ? retryTimeout : Core::GlobalConfig::instance().retryTimeout())
    , m_specialRetryTimeout(specialRetryTimeout ? specialRetryTimeout
                                                : Core::GlobalConfig::instance().specialRetryTimeout())
    , m_name(name)
{
}

void Retry::setPause(Pause pause)
{
    m_pause = std::move(pause);
}

void Retry::retry()
{
    ++m_retryCount;
    ++threadRetries;
    timeout(false);
}

void Retry::specialRetry()
{
    ++m_specialRetryCount;
    ++threadRetries;
    timeout(true);
}

void Retry::timeout(bool special) const
{
    const quint32 done = special ? m_specialRetryCount : m_retryCount;
    const quint32 limit = special ? m_specialRetryLimit : m_retryLimit;
    const quint32 pause = (special ? m_specialRetryTimeout : m_retryTimeout) * done;
    NrqDebug("NRC").infoH() << m_name << (special ? "request special timeout:" : "request timeout:") << pause
                            << "msec" << done << "/" << limit;
    if (m_pause)
        m_pause(pause);
    else
        CallStop::pause(pause);
}

unsigned int Retry::retryCount() const
{
    return m_retryCount;
}

quint64 Retry::retriesInThread()
{
    return threadRetries;
}

qint64 Retry::longestMilliseconds()
{
    const Core::GlobalConfig& config = Core::GlobalConfig::instance();
    const qint64 limit = config.retryCount();
    // The pause grows by one step per retry, and the failing last attempt pauses too.
    const qint64 pauses = qint64(config.retryTimeout()) * limit * (limit + 1) / 2;
    return pauses + limit * qint64(qMax(config.timeout(), 0)) * 1000;
}

Retry::operator bool() const
{
    return m_retryCount < m_retryLimit && m_specialRetryCount < m_specialRetryLimit;
}

QString Retry::message() const
{
    if (m_retryCount == m_retryLimit)
        return QCoreApplication::translate(
            "QObject", "Cannot establish connection to the cloud service, maximum number of retry attempts was reached");
    return QCoreApplication::translate("QObject", "%1 servers are busy. %2 retries done. Please try again later.")
        .arg(m_name)
        .arg(m_specialRetryLimit);
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
