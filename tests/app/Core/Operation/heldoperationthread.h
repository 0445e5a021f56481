#pragma once

// Shared by the tests that act while the operation thread is held or busy: a hold of that
// thread whose posted call owns what it waits on, and a marker posted behind other calls.

#include "Core/Operation/operationmanager.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

namespace HeldOperation {

// Holds the operation thread until released, whatever way the test ends. The posted call
// shares its semaphores: a case that ended first leaves it nothing dead to wait on, and a
// release before the thread took the call lets the call pass at once.
class HeldOperationThread
{
public:
    HeldOperationThread()
        : m_state(std::make_shared<State>())
    {
        QMetaObject::invokeMethod(
            NRQ::Skovel::Core::Operation::OperationManager::instance(),
            [state = m_state] {
                state->entered.release();
                state->leave.acquire();
            },
            Qt::QueuedConnection);
    }
    ~HeldOperationThread() { release(); }
    HeldOperationThread(const HeldOperationThread&) = delete;
    HeldOperationThread& operator=(const HeldOperationThread&) = delete;

    bool entered() { return m_state->entered.tryAcquire(1, 30000); }
    void release()
    {
        if (!m_state->released.exchange(true))
            m_state->leave.release();
    }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore leave;
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> m_state;
};

// A call posted to the operation thread; once it has run there, what was posted before has
// run too, or waits in a local loop of that thread.
inline std::shared_ptr<std::atomic<bool>> postMarker()
{
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        NRQ::Skovel::Core::Operation::OperationManager::instance(), [reached] { reached->store(true); },
        Qt::QueuedConnection);
    return reached;
}

inline bool markerReached(const std::shared_ptr<std::atomic<bool>>& reached)
{
    return QTest::qWaitFor([reached] { return reached->load(); }, 30000);
}

inline bool operationThreadReached()
{
    return markerReached(postMarker());
}

} // namespace HeldOperation
