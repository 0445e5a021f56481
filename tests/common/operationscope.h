#pragma once

// What a test hands engine operations (a source or target device, other state their threads
// use) lives as long as they may still use it. The scope owns that state and
// watches the operations; when it ends while one still runs (a failed check returned early),
// it stops them, waits a bounded time for their end, and then keeps the state for the rest of
// the process: a job an engine thread took before the stop may still read or write it.
//
//   NrqTest::OperationScope scope;
//   QBuffer& source = scope.make<QBuffer>();
//   source.setData(content);
//   source.open(QIODevice::ReadOnly);
//   const auto upload = scope.watch(m_engine->uploadMultipart(config, key, {}, &source, {}));
//   QVERIFY(run(upload));

#include "Operation/Engine/errorcode.h"
#include "Operation/ioperation.h"

#include <QDebug>
#include <QList>
#include <QSharedPointer>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace NrqTest {

class OperationScope
{
public:
    OperationScope() = default;
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    ~OperationScope()
    {
        bool stopped = false;
        for (const QWeakPointer<NRQ::Cloud::IOperation>& watched : qAsConst(m_operations)) {
            const QSharedPointer<NRQ::Cloud::IOperation> operation = watched.toStrongRef();
            if (!operation || hasEnded(operation) || operation->requestedState() == NRQ::Cloud::IOperation::Created)
                continue;
            operation->fail(NRQ::Cloud::ErrorCode::Terminated,
                            QStringLiteral("stopped: the test ended while the operation ran"));
            stopped = true;
        }
        // Its finished() comes now, while what its receivers use is still there.
        if (!QTest::qWaitFor([this] { return allApplied(); }, EndTimeoutMs))
            qWarning("an operation of the test did not end within %d ms of its stop", EndTimeoutMs);
        if (!stopped)
            return;
        qWarning("an operation still ran when its test ended: it was stopped, and what it was given is "
                 "kept for the rest of the process");
        keepForTheProcess(std::move(m_kept));
    }

    /// A new T owned by the scope, for the operations to use.
    template <class T, class... Args>
    T& make(Args&&... args)
    {
        auto state = std::make_shared<T>(std::forward<Args>(args)...);
        T& made = *state;
        m_kept.push_back(std::move(state));
        return made;
    }

    /// Keeps state as long as the scope's operations may use it.
    template <class T>
    const std::shared_ptr<T>& keep(const std::shared_ptr<T>& state)
    {
        m_kept.push_back(state);
        return state;
    }

    /// Watches operation (null passes through): stopped at the scope's end if it still runs.
    /// The scope does not hold it: one the test removed and let go is no longer watched.
    QSharedPointer<NRQ::Cloud::IOperation> watch(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
    {
        if (operation)
            m_operations << operation;
        return operation;
    }

private:
    static constexpr int EndTimeoutMs = 30000;

    static bool hasEnded(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
    {
        const int state = operation->requestedState();
        return state == NRQ::Cloud::IOperation::Done || state == NRQ::Cloud::IOperation::Failed;
    }

    bool allApplied() const
    {
        for (const QWeakPointer<NRQ::Cloud::IOperation>& watched : m_operations) {
            const QSharedPointer<NRQ::Cloud::IOperation> operation = watched.toStrongRef();
            if (operation && operation->requestedState() != NRQ::Cloud::IOperation::Created
                && !operation->isComplite())
                return false;
        }
        return true;
    }

    static void keepForTheProcess(std::vector<std::shared_ptr<void>> state)
    {
        // Never freed: the engine's threads may use it until they are joined at the process's
        // exit, and a static holder could be destroyed before that.
        static auto* kept = new std::vector<std::shared_ptr<void>>;
        for (std::shared_ptr<void>& one : state)
            kept->push_back(std::move(one));
    }

    QList<QWeakPointer<NRQ::Cloud::IOperation>> m_operations;
    std::vector<std::shared_ptr<void>> m_kept;
};

} // namespace NrqTest
