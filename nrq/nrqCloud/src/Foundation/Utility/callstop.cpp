#include "Foundation/Utility/callstop.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Utility {

struct CallStop::State
{
    std::atomic<bool> raised{false};
    QMutex mutex;
    QWaitCondition wake;
    QString address;
};

CallStop::CallStop()
    : m_state(std::make_shared<State>())
{
}

void CallStop::raise() const
{
    {
        QMutexLocker locker(&m_state->mutex);
        m_state->raised.store(true);
    }
    m_state->wake.wakeAll();
}

bool CallStop::isRaised() const
{
    return m_state->raised.load();
}

QString CallStop::lastAddress() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->address;
}

CallStop::State*& CallStop::bound()
{
    thread_local State* state = nullptr;
    return state;
}

CallStop::Scope::Scope(const CallStop& stop)
    : m_state(stop.m_state)
    , m_outer(bound())
{
    bound() = m_state.get();
}

CallStop::Scope::~Scope()
{
    bound() = m_outer;
}

bool CallStop::raisedHere()
{
    const State* state = bound();
    return state && state->raised.load();
}

void CallStop::noteAddress(const QUrl& url)
{
    State* state = bound();
    if (!state)
        return;
    // Only where the request went: a path or query may carry a signature or a token.
    const QString address =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    QMutexLocker locker(&state->mutex);
    state->address = address;
}

void CallStop::pause(quint32 milliseconds)
{
    if (milliseconds == 0)
        return;
    State* state = bound();
    if (!state) {
        QThread::msleep(milliseconds);
        return;
    }
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    QMutexLocker locker(&state->mutex);
    while (!state->raised.load()) {
        if (!state->wake.wait(&state->mutex, deadline))
            return;
    }
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
