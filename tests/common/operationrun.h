#pragma once

// Running one engine operation to its end from a test, as its callers do: exec(), then this
// thread's event loop until finished() comes (it is posted here). A wait that runs out says
// in the test's output what it waited for and where the operation stood.

#include "Operation/ioperation.h"

#include <QDebug>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QString>

namespace NrqTest {

/// Where the operation stands: "state 4 (requested 4) code 15: its text".
inline QString failureOf(const NRQ::Cloud::IOperation& operation)
{
    return QStringLiteral("state %1 (requested %2) code %3: %4")
        .arg(operation.state())
        .arg(operation.requestedState())
        .arg(operation.errorCode())
        .arg(operation.errorMessage());
}

inline QString failureOf(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    return failureOf(*operation);
}

/// The text of a wait for one of the operation's signals that ran out.
inline QString noSignal(const char* signal, const NRQ::Cloud::IOperation& operation)
{
    return QStringLiteral("no %1() came; %2").arg(QLatin1String(signal), failureOf(operation));
}

/// True once finished() has come within timeoutMs and the operation is done or failed.
inline bool runToEnd(const QSharedPointer<NRQ::Cloud::IOperation>& operation, int timeoutMs)
{
    if (!operation) {
        qWarning("no operation to run: the engine refused it");
        return false;
    }
    QSignalSpy finished(operation.data(), &NRQ::Cloud::IOperation::finished);
    operation->exec();
    const bool came = finished.wait(timeoutMs);
    if (came && operation->isComplite())
        return true;
    if (came)
        qWarning().noquote() << QStringLiteral("finished() came before an end; %1").arg(failureOf(*operation));
    else
        qWarning().noquote() << QStringLiteral("no finished() within %1 ms of exec(); %2")
                                    .arg(timeoutMs)
                                    .arg(failureOf(*operation));
    return false;
}

} // namespace NrqTest
