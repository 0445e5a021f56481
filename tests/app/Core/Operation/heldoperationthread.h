#pragma once

// Shared by the tests that act while the operation thread is held or busy: a hold of that
// thread whose posted call owns what it waits on, and a marker posted behind other calls.

#include "Core/Operation/operationmanager.h"
#include "threadhold.h"

#include <QTest>

#include <atomic>
#include <memory>

namespace HeldOperation {

// Holds the operation thread until released, whatever way the test ends.
class HeldOperationThread : public NrqTest::ThreadHold
{
public:
    HeldOperationThread()
        : ThreadHold(NRQ::Skovel::Core::Operation::OperationManager::instance())
    {
    }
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
