#pragma once

// Holds the thread an object lives on: a call posted there says it has begun and then
// waits until release(). The call owns what it waits on, so a hold whose scope ends (its
// wait for the call failed, or the call is still waking from the release) leaves the call
// nothing freed to reach; the destructor releases the hold whatever way the scope ends.
//
//   NrqTest::ThreadHold held(OperationManager::instance());
//   QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
//   ... what is posted to that thread now waits behind the hold ...
//   held.release();

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <memory>

namespace NrqTest {

class ThreadHold
{
public:
    explicit ThreadHold(QObject* onThread)
        : m_state(std::make_shared<State>())
    {
        QMetaObject::invokeMethod(
            onThread,
            [state = m_state] {
                state->entered.release();
                state->leave.acquire();
            },
            Qt::QueuedConnection);
    }
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    /// Whether the thread took the call within timeoutMs.
    bool entered(int timeoutMs = 30000) { return m_state->entered.tryAcquire(1, timeoutMs); }

    /// Lets the call return, now or whenever it runs; once only.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_state->leave.release();
    }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore leave;
    };
    std::shared_ptr<State> m_state;
    bool m_released = false;
};

} // namespace NrqTest
